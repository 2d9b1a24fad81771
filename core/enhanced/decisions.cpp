#include "core/enhanced/decisions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorka::enhanced {

Decisions::Decisions(bool qpsk, bool invertedQpsk, double slipPenalty)
    : qpsk_(qpsk), viterbi_(invertedQpsk, slipPenalty) {}

std::optional<Decisions::Bit> Decisions::Execute(std::complex<double> y,
                                                 std::complex<double> rotated, bool locked,
                                                 double signal, double noise) {
    const double amplitude = std::sqrt(signal);
    std::optional<Bit> out;
    if (!qpsk_) {
        double llr;
        if (locked) {
            // Coherent: each symbol's own log-likelihood ratio, then the data
            // bit (no phase change = 1) from the pair, max-log.
            const double scale = 4.0 * amplitude / noise;
            const double a = rotated.real() * scale;
            const double b = previousRotated_.real() * scale;
            llr = std::copysign(std::min(std::abs(a), std::abs(b)), a * b);
        } else {
            llr = 2.0 * (y * std::conj(previous_)).real() / noise;
        }
        const auto slot = static_cast<std::size_t>(delayPos_);
        const Delayed leaving = delayLine_[slot];
        delayLine_[slot] = {{llr > 0.0 ? 1 : 0, std::abs(llr)}, true};
        delayPos_ = (delayPos_ + 1) % kBitDelay;
        if (leaving.valid) out = leaving.bit;
    } else {
        const int bit =
            viterbi_.Execute(rotated / amplitude, y * std::conj(previous_) / signal, locked);
        out = Bit{bit, std::numeric_limits<double>::infinity()};
    }
    previous_ = y;
    previousRotated_ = rotated;
    return out;
}

void Decisions::Reset() {
    viterbi_.Reset();
    previous_ = previousRotated_ = {};
    delayLine_ = {};
    delayPos_ = 0;
}

} // namespace vorka::enhanced
