/*
 * Stores a frequency and its oscillator increment for receive, transmit or both, as the bits in
 * which select. The display gets a rounded text, while the unrounded value is kept.
 */
#include "ui/frequency.h"

#include <cmath>
#include <string>

#include "app/station.h"

namespace vorka {

namespace {

std::string RoundedText(double value) {
    const double r = RoundHalfEven(value);
    // Casting NaN or infinity to long long is undefined, so both show as 0.
    if (!std::isfinite(r)) return "0";
    return std::to_string(static_cast<long long>(r));
}

void ShowIfChanged(Host& host, FrequencyBox box, const std::string& text) {
    if (host.FrequencyText(box) != text) host.SetFrequencyText(box, text);
}

} // namespace

void Station::SetFrequency(double value, int which) {
    const uint16_t inc = PhaseIncrement(value, plan.SampleRate);
    if (which & SideReceive) {
        ShowIfChanged(host, FrequencyBox::Receive, RoundedText(value));
        freq.RxFreq = value;
        freq.RxNcoInc = inc;
    }
    if (which & SideTransmit) {
        ShowIfChanged(host, FrequencyBox::Transmit, RoundedText(value));
        freq.TxFreq = value;
        freq.TxNcoInc = inc;
    }
}

} // namespace vorka
