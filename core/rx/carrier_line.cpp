// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rx/carrier_line.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kSymbolRate = 31.25;
// The newest spectrum's weight in the average.
constexpr double kWeight = 0.5;
// A line counts when it stands this many times above the window's median bin.
// Noise bins of a spectrum (two averaged) are chi-squared with four degrees of
// freedom: the highest of 150 stands about 4 times above their median, and
// 16 times in fewer than one window in 10^4. A 0 dB signal's line stands
// hundreds of times above it, a -10 dB one's about 30.
constexpr double kClearRatio = 16.0;
// The envelope of a signal with phase reversals puts sidelines one and two
// symbol rates (in the power's spectrum) either side of its line, at most a
// quarter and a twentieth of its power (two tones, the preamble; less with
// text). A line at 0 that the strongest line could put there counts only
// when it is clearly stronger than that.
constexpr double kFirstSideline = 0.5;
constexpr double kSecondSideline = 0.15;
constexpr int kSidelineBins = 2; // how near a sideline's distance counts
// The window spreads a line over this many bins either side.
constexpr int kLineWidthBins = 2;
constexpr double kMuchStronger = 4.0;
// Local peaks weighed as the carrier.
constexpr std::size_t kCandidates = 4;

} // namespace

CarrierLine::CarrierLine(int power, double rateHz, double rangeHz)
    : power_(power), rate_(rateHz), buffer_(kSize), work_(kSize), twiddle_(kSize / 2),
      reversed_(kSize), window_(kSize), average_(kSize), sorted_() {
    if ((power != 2 && power != 4) || !(rateHz >= 100.0 && rateHz <= 2000.0) ||
        !(rangeHz > 0.0 && rangeHz * power < rateHz / 2.0))
        throw std::invalid_argument("bad carrier line parameters");
    const double binHz = rate_ / static_cast<double>(kSize);
    bins_ = static_cast<int>(std::ceil(power * rangeHz / binHz));
    bins_ = std::min(bins_, static_cast<int>(kSize / 2) - 2);
    for (std::size_t i = 0; i < kSize; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(i) + 0.5) / kSize);
        std::size_t r = 0;
        for (std::size_t b = 1, v = i; b < kSize; b <<= 1, v >>= 1)
            r = (r << 1) | (v & 1u);
        reversed_[i] = r;
    }
    for (std::size_t i = 0; i < kSize / 2; ++i)
        twiddle_[i] = std::polar(1.0, -kTwoPi * static_cast<double>(i) / kSize);
    sorted_.reserve(static_cast<std::size_t>(2 * bins_ + 1));
    candidates_.reserve(static_cast<std::size_t>(2 * bins_ + 1));
    lines_.reserve(kSize);
}

bool CarrierLine::Execute(std::complex<double> x) {
    buffer_[filled_ % kSize] = PhasePower(x, power_);
    ++filled_;
    if (filled_ < kSize || filled_ % (kSize / 2) != 0) return false;
    Analyse();
    return true;
}

void CarrierLine::Analyse() {
    for (std::size_t i = 0; i < kSize; ++i)
        work_[reversed_[i]] = buffer_[(filled_ + i) % kSize] * window_[i];
    for (std::size_t half = 1; half < kSize; half <<= 1) {
        const std::size_t stride = kSize / (2 * half);
        for (std::size_t start = 0; start < kSize; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> t = twiddle_[k * stride] * work_[start + k + half];
                work_[start + k + half] = work_[start + k] - t;
                work_[start + k] += t;
            }
        }
    }
    const double weight = spectra_ == 0 ? 1.0 : kWeight;
    for (std::size_t k = 0; k < kSize; ++k)
        average_[k] += weight * (std::norm(work_[k]) - average_[k]);
    ++spectra_;

    sorted_.clear();
    for (int k = -bins_; k <= bins_; ++k)
        sorted_.push_back(At(k));
    const auto middle = sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    floor_ = *middle;
    // Candidates: the local peaks of the window, highest first; and of the
    // whole spectrum, for what may have put them there.
    auto local = [&](int k) { return At(k) >= At(k - 1) && At(k) > At(k + 1); };
    auto highestFirst = [&](int x, int y) { return At(x) > At(y); };
    candidates_.clear();
    for (int k = -bins_; k <= bins_; ++k)
        if (local(k)) candidates_.push_back(k);
    std::sort(candidates_.begin(), candidates_.end(), highestFirst);
    if (candidates_.size() > kCandidates) candidates_.resize(kCandidates);
    lines_.clear();
    const int half = static_cast<int>(kSize / 2);
    for (int k = -half; k < half; ++k)
        if (local(k)) lines_.push_back(k);
    std::sort(lines_.begin(), lines_.end(), highestFirst);
    if (lines_.size() > 2 * kCandidates) lines_.resize(2 * kCandidates);
    // The carrier is the highest that no stronger line explains: not the
    // envelope sideline of one a symbol rate or two away (a stronger
    // neighbour's, beyond the window), nor the cross product of two tones
    // half way between them (two preambles at once), nor anything within two
    // symbol rates of a line many times stronger (a strong neighbour's
    // envelope and its products with this signal make lines all about it).
    const int side = static_cast<int>(std::lround(kSymbolRate / BinHz()));
    auto lineNear = [&](int k) { return std::max({At(k - 1), At(k), At(k + 1)}); };
    found_ = false;
    for (const int c : candidates_) {
        if (!(At(c) > kClearRatio * floor_)) break;
        bool explained = false;
        for (const int d : {side, 2 * side})
            explained = explained || lineNear(c - d) > At(c) || lineNear(c + d) > At(c);
        for (const int o : lines_)
            explained = explained || (std::abs(o - c) > kLineWidthBins && At(o) > At(c) &&
                                      lineNear(2 * c - o) > At(c));
        if (explained) continue;
        found_ = true;
        peak_ = c;
        break;
    }
    if (!found_) {
        offset_ = 0.0;
        strongest_ = false;
        return;
    }
    const int peak = peak_;
    strongest_ = lines_.empty() || At(lines_.front()) <= At(peak);
    // Between bins: a parabola through the logarithms of the peak and its
    // neighbours (close to exact for the Hann window's main lobe).
    const double a = std::log(std::max(At(peak - 1), 1e-300));
    const double b = std::log(std::max(At(peak), 1e-300));
    const double c = std::log(std::max(At(peak + 1), 1e-300));
    const double d = a - 2.0 * b + c;
    const double delta = d < 0.0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    offset_ = (peak + delta) * BinHz() / power_;
}

double CarrierLine::At(int k) const {
    const int n = static_cast<int>(kSize);
    return average_[static_cast<std::size_t>(((k % n) + n) % n)];
}

bool CarrierLine::LineAt(double offsetHz) const {
    if (!found_) return false;
    // Clear of the noise, and stronger than a sideline of the strongest line
    // could be where it stands.
    const double binHz = BinHz();
    const int centre = static_cast<int>(std::lround(offsetHz * power_ / binHz));
    const int near = static_cast<int>(std::ceil(kNearHz * power_ / binHz));
    const int side = static_cast<int>(std::lround(kSymbolRate / binHz));
    const double top = At(peak_);
    auto within = [](int k, int c) { return std::abs(k - c) <= kLineWidthBins; };
    for (int k = centre - near; k <= centre + near; ++k) {
        if (within(k, peak_)) continue;
        double most = kClearRatio * floor_;
        if (within(k, peak_ - side) || within(k, peak_ + side))
            most = std::max(most, kFirstSideline * top);
        else if (within(k, peak_ - 2 * side) || within(k, peak_ + 2 * side))
            most = std::max(most, kSecondSideline * top);
        if (At(k) > most) return true;
    }
    return false;
}

void CarrierLine::Reset() {
    std::fill(buffer_.begin(), buffer_.end(), std::complex<double>{});
    std::fill(average_.begin(), average_.end(), 0.0);
    filled_ = 0;
    spectra_ = 0;
    found_ = false;
    offset_ = 0.0;
    strongest_ = false;
    peak_ = 0;
    floor_ = 0.0;
}

} // namespace vorka
