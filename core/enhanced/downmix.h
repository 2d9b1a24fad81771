// SPDX-License-Identifier: GPL-3.0-or-later
// Mixer and first decimator of the enhanced receiver: real audio at the capture
// rate to complex baseband at about 500 samples per second.
#pragma once

#include <complex>
#include <cstdint>

namespace vorka::enhanced {

using Complex = std::complex<double>;

// The baseband rate the decimator aims at: 16 samples per 31.25-baud symbol.
inline constexpr double kTargetBasebandRate = 500.0;
inline constexpr double kBaudRate = 31.25;

class Downmixer {
  public:
    // sampleRate: capture rate in Hz, 1000..384000. frequencyHz: carrier to
    // bring to 0 Hz. The decimation factor is round(sampleRate / 500).
    Downmixer(double sampleRate, double frequencyHz);

    // Moves the oscillator; its phase stays continuous.
    void SetFrequency(double frequencyHz);
    double Frequency() const { return frequency_; }
    double OutputRate() const { return sampleRate_ / static_cast<double>(decimation_); }
    unsigned Decimation() const { return decimation_; }

    // One capture sample (full scale 32768). True when a baseband sample is
    // ready in Output(); a steady carrier of peak a gives |Output()| = a / 2.
    bool Execute(int16_t sample) {
        const Complex x = (static_cast<double>(sample) * kInputScale) * std::conj(osc_);
        osc_ *= step_;
        // Triangular (second-order comb) weights across two output periods:
        // nulls at every multiple of the output rate, where aliases would fold in.
        const auto i = static_cast<double>(index_);
        accCurrent_ += x * (static_cast<double>(decimation_) - i);
        accNext_ += x * (i + 1.0);
        if (++index_ < decimation_) return false;
        index_ = 0;
        output_ = accCurrent_ * norm_;
        accCurrent_ = accNext_;
        accNext_ = 0.0;
        osc_ /= std::abs(osc_); // keeps the recursive oscillator on the unit circle
        return true;
    }
    Complex Output() const { return output_; }

    // Clears the decimator and restarts the oscillator at phase 0.
    void Reset();

  private:
    static constexpr double kInputScale = 1.0 / 32768.0;
    double sampleRate_;
    double frequency_;
    unsigned decimation_;
    double norm_;
    unsigned index_ = 0;
    Complex osc_{1.0, 0.0};
    Complex step_{1.0, 0.0};
    Complex accCurrent_{};
    Complex accNext_{};
    Complex output_{};
};

} // namespace vorka::enhanced
