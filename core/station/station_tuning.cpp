// SPDX-License-Identifier: GPL-3.0-or-later
// Tuning: the receive and transmit frequencies and the sample-rate plan.
#include <string>

#include "core/station/station.h"

namespace vorka {

namespace {

void ShowIfChanged(Host& host, FrequencyBox box, const std::string& text) {
    if (host.FrequencyText(box) != text) host.SetFrequencyText(box, text);
}

} // namespace

void Station::SetFrequency(double value, int which) {
    if (which & SideReceive) {
        ShowIfChanged(host, FrequencyBox::Receive, WholeNumberText(value));
        receiver.SetFrequency(value);
        if (enhanced_) {
            if (value > 0.0 && value < enhanced_->Config().sampleRate / 2.0)
                enhanced_->SetFrequency(value);
            else
                enhanced_.reset();
        }
    }
    if (which & SideTransmit) {
        ShowIfChanged(host, FrequencyBox::Transmit, WholeNumberText(value));
        freq.TxFreq = value;
        freq.TxNcoInc = PhaseIncrement(value, plan.SampleRate);
    }
}

bool Station::ComputeRatePlan(double sampleRate) {
    if (sampleRate != 0.0 && !RatePlanAccepts(sampleRate)) {
        // Refused: treated as a rate that has not been set, so neither device
        // opens and start-up warns that the rate is not set.
        plan.SampleRate = 0.0;
        return false;
    }
    plan.SampleRate = sampleRate;
    if (sampleRate == 0.0) return false;
    plan = MakeRatePlan(sampleRate);
    freq.TxNcoInc = PhaseIncrement(freq.TxFreq, sampleRate);
    receiver.RatePlanChanged();
    return true;
}

} // namespace vorka
