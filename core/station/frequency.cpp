#include "core/station/frequency.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/station/station.h"

namespace vorka {

namespace {

} // namespace

std::string WholeNumberText(double value) {
    const double r = RoundHalfEven(value);
    if (!std::isfinite(r)) return "0";
    char buf[400]; // the largest double has 309 digits
    std::snprintf(buf, sizeof buf, "%.0f", r == 0.0 ? 0.0 : r);
    return buf;
}

namespace {

void ShowIfChanged(Host& host, FrequencyBox box, const std::string& text) {
    if (host.FrequencyText(box) != text) host.SetFrequencyText(box, text);
}

} // namespace

void Station::SetFrequency(double value, int which) {
    const uint16_t inc = PhaseIncrement(value, plan.SampleRate);
    if (which & SideReceive) {
        ShowIfChanged(host, FrequencyBox::Receive, WholeNumberText(value));
        freq.RxFreq = value;
        freq.RxNcoInc = inc;
    }
    if (which & SideTransmit) {
        ShowIfChanged(host, FrequencyBox::Transmit, WholeNumberText(value));
        freq.TxFreq = value;
        freq.TxNcoInc = inc;
    }
}

} // namespace vorka
