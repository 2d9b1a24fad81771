// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/soft_viterbi.h"

#include <algorithm>
#include <limits>

namespace vorka::enhanced {

namespace {
// Unit phasors at 0, 1, 2 and 3 quarter turns, indexed by the phase number kept in the two low
// bits of a state.
const std::array<std::complex<double>, 4> kQuarter = {
    std::complex<double>(1, 0), std::complex<double>(0, 1), std::complex<double>(-1, 0),
    std::complex<double>(0, -1)};
}

// Equal metrics favour no starting phase or code state. With the paths cleared, the first 31 calls
// to Execute return 0.
void SoftViterbi::Reset() {
    metric_.fill(0.0);
    path_.fill(0);
}

int SoftViterbi::Execute(std::complex<double> coherent, std::complex<double> differential,
                         bool phaseLocked) {
    // Metric of landing on each absolute phase, and of taking each step.
    std::array<double, 4> phaseMetric{};
    std::array<double, 4> stepMetric{};
    for (std::size_t q = 0; q < 4; ++q) {
        phaseMetric[q] = (coherent * std::conj(kQuarter[q])).real();
        stepMetric[q] = (differential * std::conj(kQuarter[q])).real();
    }
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::array<double, kStates> next;
    next.fill(kNone);
    std::array<uint64_t, kStates> nextPath{};
    for (unsigned s = 0; s < kStates; ++s) {
        const unsigned code = s >> 2;
        const unsigned phase = s & 3u;
        for (unsigned u = 0; u < 2; ++u) { // encoder input: the complemented data bit
            // The four older bits move up and the new one enters at bit 0. From s = 0 with u = 1,
            // reg is 1, StepFor gives 3, and t becomes (1 << 2) | 3 = 7.
            const unsigned reg = ((code << 1) | u) & 31u;
            unsigned step = StepFor(reg);
            // Inversion reverses the direction of rotation: steps 1 and 3 swap, while 0 and 2
            // stay, the mask turning 4 back into 0.
            if (inverted_) step = (4u - step) & 3u;
            const unsigned newPhase = (phase + step) & 3u;
            const unsigned t = ((reg & 15u) << 2) | newPhase;
            const double m = metric_[s] + (phaseLocked ? phaseMetric[newPhase] : stepMetric[step]);
            if (m > next[t]) {
                next[t] = m;
                nextPath[t] = (path_[s] << 1) | (1u - u);
            }
            // Slips are tried only under lock, because the differential metric says nothing about
            // absolute phase.
            if (!phaseLocked || slipPenalty_ <= 0.0) continue;
            // Adding 3 modulo 4 is a quarter turn back; a half turn is not offered.
            for (const unsigned slip : {1u, 3u}) {
                const unsigned slipped = (newPhase + slip) & 3u;
                const unsigned ts = ((reg & 15u) << 2) | slipped;
                const double ms = metric_[s] + phaseMetric[slipped] - slipPenalty_;
                if (ms > next[ts]) {
                    next[ts] = ms;
                    nextPath[ts] = (path_[s] << 1) | (1u - u);
                }
            }
        }
    }
    const auto best =
        static_cast<std::size_t>(std::max_element(next.begin(), next.end()) - next.begin());
    const double top = next[best];
    // Only differences between metrics matter, so taking off the best keeps them from growing
    // without end.
    for (unsigned s = 0; s < kStates; ++s)
        metric_[s] = next[s] - top;
    path_ = nextPath;
    return static_cast<int>((path_[best] >> (kDelay - 1)) & 1u);
}

} // namespace vorka::enhanced
