#include "core/rx/symbol_processing.h"

#include <cmath>
#include <numbers>

#include "core/station/station.h"

namespace vorka {

double VectorAngle(double c, double s) {
    if (c == 0.0 && s == 0.0) return 0.0;
    std::size_t o = 0;
    if (c < 0) o = 4;
    c = std::fabs(c);
    if (s < 0) o += 2;
    s = std::fabs(s);
    double r;
    if (s > c) {
        r = c / s;
        o += 1;
    } else {
        r = s / c;
    }
    const double p =
        r * (AtanPolyCoef[0] + r * (AtanPolyCoef[1] + r * (AtanPolyCoef[2] + r * AtanPolyCoef[3])));
    return AtanOctantTable[o].base + AtanOctantTable[o].sign * p;
}

void Station::ProcessSymbol(uint16_t phase, uint16_t amplitude) {
    sym.PhaseDelta = static_cast<uint8_t>(static_cast<uint16_t>(sym.PrevSymbolPhase - phase) >> 8);
    sym.PrevSymbolPhase = phase;

    // Fold the modulation away so only drift and noise remain.
    const unsigned fold = OperatingMode == ModeQpsk ? 4u : 2u;
    const unsigned f = (fold * sym.PhaseDelta) & 255u;
    const double a = f * 2.0 * std::numbers::pi / 256.0;
    sym.FoldedAvgCos = 0.96 * sym.FoldedAvgCos + 0.04 * std::cos(a);
    sym.FoldedAvgSin = 0.96 * sym.FoldedAvgSin + 0.04 * std::sin(a);

    if (auto row = waterfall.DrawWaterfallLine(rx)) host.DrawWaterfallRow(*row);

    if (OperatingMode == ModeQpsk) {
        ViterbiDecode(sym.PhaseDelta);
    } else if (OperatingMode == ModeBpsk) {
        const double q =
            sym.FoldedAvgSin * sym.FoldedAvgSin + sym.FoldedAvgCos * sym.FoldedAvgCos;
        if (q > 0.25) SetDcd(true);
        if (q < 0.05) SetDcd(false);
        BitDecided(((sym.PhaseDelta + 64u) & 255u) < 128u ? 1 : 0);
    }

    const Colour colour = sym.DcdOpen || controls.SquelchOff() ? kYellow : kRed;
    host.DrawPhaseVector(sym.PhaseDelta, static_cast<uint16_t>(amplitude >> 8), colour);

    if (sym.DcdOpen && controls.AfcActive()) AfcTrack(sym.PhaseDelta);
}

void Station::BitDecided(int bit) {
    sym.BitHistory = ((sym.BitHistory << 1) | static_cast<uint32_t>(bit & 1)) & 0x3FFFFu;
    if (sym.BitHistory == 0x3FFFFu) {
        // Eighteen 1s: a carrier without reversals is no signal to decode.
        SetDcd(false);
        sym.FoldedAvgCos = 0.0;
        sym.FoldedAvgSin = 0.0;
        sym.QpskQuality = 31.0;
    } else if (sym.BitHistory == 0) {
        // Eighteen reversals: the idle signal.
        SetDcd(true);
        sym.FoldedAvgCos = 1.0;
        sym.FoldedAvgSin = 0.0;
        sym.QpskQuality = 0.0;
    }
    if (controls.SquelchOff() || sym.DcdOpen) varicode.VaricodeBit(bit);
}

void Station::SetDcd(bool open) {
    if (open == sym.DcdOpen) return;
    if (!open) {
        sym.DcdOpen = false;
        return;
    }
    varicode.ResetDecoder();
    if (controls.AfcChecked) {
        const double k = OperatingMode == ModeQpsk ? 0.125 : 0.25;
        if (controls.AfcEnabled)
            SetFrequency(freq.RxFreq +
                             k * 31.25 * VectorAngle(sym.FoldedAvgCos, sym.FoldedAvgSin),
                         SideReceive);
    }
    sym.FoldedAvgCos = 1.0;
    sym.FoldedAvgSin = 0.0;
    sym.DcdOpen = true;
}

void Station::AfcTrack(uint8_t delta) {
    int e;
    if (OperatingMode == ModeBpsk) {
        e = (delta & 127) - 64;
        if (e == -64) e = 0;
    } else if (OperatingMode == ModeQpsk) {
        e = (delta & 63) - 32;
        if (e == -32) e = 0;
    } else {
        return;
    }
    SetFrequency(freq.RxFreq - e * 0.0003, SideReceive);
}

} // namespace vorka
