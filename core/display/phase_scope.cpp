// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/display/phase_scope.h"

#include "core/files/settings.h"

namespace vorka {

// Works out where the phase scope's vectors end and which marks lie behind them. ScopeVectorTip
// scales table values by the length, and DrawPhaseVector keeps the last four tips in a ring so
// that the oldest can be erased as a new one is drawn. ScopeBackground depends on its arguments
// alone.
ScopePoint ScopeVectorTip(const DspTables& tables, uint8_t angle, uint8_t length) {
    // Signed divisions truncating toward zero, in this order, as 16-bit values.
    const int s = tables.SineTable[angle] / 256;
    const int c = tables.CosineTable[angle] / 256;
    return {static_cast<int16_t>((s * length) / 640), static_cast<int16_t>(-((c * length) / 640))};
}

PhaseScope::Change PhaseScope::DrawPhaseVector(const DspTables& tables, uint8_t angle,
                                               uint8_t length) {
    Change ch;
    // Must be read before the slot is overwritten. Until four vectors have been drawn, it is the
    // zero tip, a vector of no length.
    ch.erase = ScopeTips[ScopeSlot];
    ch.draw = ScopeVectorTip(tables, angle, length);
    ScopeTips[ScopeSlot] = ch.draw;
    ScopeSlot = static_cast<uint8_t>((ScopeSlot + 1) & 3);
    return ch;
}

std::vector<ScopeMark> ScopeBackground(int mode, int cx, int cy, int panelLeft, int panelTop,
                                       int clientHeight) {
    std::vector<ScopeMark> marks = {
        {ScopeMark::FillButtonFace, 0, panelTop, panelLeft, clientHeight},
        {ScopeMark::Circle, cx - 35, cy - 43, cx + 36, cy + 28},
        {ScopeMark::WhiteBar, cx - 3, cy + 28, cx + 4, cy + 48},
        {ScopeMark::BlackLine, cx, cy + 28, cx, cy + 48},
    };
    // CW gets no ticks, QPSK all four, other modes just the top and bottom pair.
    if (mode != ModeCw) {
        marks.push_back({ScopeMark::WhiteTick, cx - 4, cy - 43, cx + 5, cy - 43});
        marks.push_back({ScopeMark::WhiteTick, cx - 4, cy + 28, cx + 5, cy + 28});
    }
    if (mode == ModeQpsk) {
        marks.push_back({ScopeMark::WhiteTick, cx - 35, cy - 12, cx - 35, cy - 3});
        marks.push_back({ScopeMark::WhiteTick, cx + 36, cy - 12, cx + 36, cy - 3});
    }
    return marks;
}

} // namespace vorka
