// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/carrier.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/enhanced/downmix.h"
#include "core/rx/carrier_line.h"

namespace vorka::enhanced {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The phase loop's gear, in symbols: the mean phase error is averaged over
// kBiasSymbols; the loop counts as steady after kSettleSymbols locked with
// that mean within kBiasMaxRad (noise alone keeps it within about a third of
// that at the weakest signals read), and glides to the narrow bandwidth with
// a time constant of kGlideSymbols.
constexpr double kBiasSymbols = 32.0;
constexpr double kBiasMaxRad = 0.15;
constexpr int kSettleSymbols = 64;
constexpr double kGlideSymbols = 64.0;
// The frequency aid of the unlocked loop: averaging in symbols, and the share
// of its estimate taken per symbol.
constexpr double kAidSymbols = 16.0;
constexpr double kAidGain = 0.1;

} // namespace

FrequencyDiscriminator::FrequencyDiscriminator(int power, double rateHz, double smoothingSeconds)
    : power_(power), rate_(rateHz) {
    if ((power != 2 && power != 4) || !(rateHz > 0.0) || !(smoothingSeconds > 0.0))
        throw std::invalid_argument("bad discriminator parameters");
    alpha_ = std::min(1.0, 1.0 / (smoothingSeconds * rateHz));
}

void FrequencyDiscriminator::Execute(std::complex<double> x) {
    const std::complex<double> w = PhasePower(x, power_);
    const std::complex<double> p = w * std::conj(last_);
    lag_ += alpha_ * (p - lag_);
    slowLag_ += alpha_ / 4.0 * (p - slowLag_);
    steadyLag_ += alpha_ / 16.0 * (p - steadyLag_);
    last_ = w;
}

double FrequencyDiscriminator::ToHz(std::complex<double> lag) const {
    if (std::norm(lag) == 0.0) return 0.0;
    return std::arg(lag) * rate_ / (kTwoPi * power_);
}

void FrequencyDiscriminator::Reset() {
    last_ = lag_ = slowLag_ = steadyLag_ = {};
}

PhaseLoop::PhaseLoop(int points, double bandwidthHz, double narrowHz, double maxOffsetHz)
    : points_(points), wide_(bandwidthHz), narrow_(narrowHz) {
    if ((points != 2 && points != 4) || !(bandwidthHz > 0.0) || !(narrowHz > 0.0) ||
        !(narrowHz <= bandwidthHz) || !(maxOffsetHz >= 0.0))
        throw std::invalid_argument("bad phase loop parameters");
    maxNu_ = kTwoPi * maxOffsetHz / kBaudRate;
    SetBandwidth(wide_);
}

void PhaseLoop::SetBandwidth(double hz) {
    bandwidth_ = hz;
    // Critically damped-ish second-order loop (damping 0.707) for the noise
    // bandwidth, at one update per symbol.
    const double zeta = 0.707;
    const double bt = hz / kBaudRate;
    const double wn = 2.0 * bt / (zeta + 1.0 / (4.0 * zeta));
    k1_ = 2.0 * zeta * wn;
    k2_ = wn * wn;
    // A third integrator takes up a steady drift, which a second-order loop
    // would follow only with a standing phase error (25 degrees at 1 Hz/s).
    k3_ = k2_ * wn / 16.0;
}

PhaseLoop::Result PhaseLoop::Execute(std::complex<double> symbol, bool signalSeen) {
    Result r;
    r.rotated = symbol * std::polar(1.0, -theta_);
    double error;
    if (points_ == 2) {
        r.decision = r.rotated.real() >= 0.0 ? 1.0 : -1.0;
    } else {
        const double re = r.rotated.real();
        const double im = r.rotated.imag();
        if (std::abs(re) >= std::abs(im))
            r.decision = re >= 0.0 ? std::complex<double>(1, 0) : std::complex<double>(-1, 0);
        else
            r.decision = im >= 0.0 ? std::complex<double>(0, 1) : std::complex<double>(0, -1);
    }
    const std::complex<double> e = r.rotated * std::conj(r.decision);
    error = std::norm(e) > 0.0 ? std::arg(e) : 0.0;
    // Unlocked, the decision-directed error says little about a frequency
    // error beyond the loop's lock range; the rotation between successive
    // symbols, the modulation stripped by the M-th power, does. It pulls the
    // loop in faster. The receiver grants it to QPSK only on a strong signal:
    // on a weak one the fourth power leaves too much noise.
    aid_ += (PhasePower(r.rotated * std::conj(lastRotated_), points_) - aid_) / kAidSymbols;
    lastRotated_ = r.rotated;
    if (!locked_ && signalSeen && std::norm(aid_) > 0.0) nu_ += kAidGain * std::arg(aid_) / points_;
    drift_ = std::clamp(drift_ + k3_ * error, -maxNu_ / 16.0, maxNu_ / 16.0);
    nu_ = std::clamp(nu_ + k2_ * error + drift_, -maxNu_, maxNu_);
    theta_ += k1_ * error + nu_;
    theta_ = std::remainder(theta_, kTwoPi);

    // Lock: cos(points * error), smoothed over about 32 symbols, with hysteresis.
    const double c = std::cos(points_ * error);
    lock_ += (c - lock_) / 32.0;
    const double on = points_ == 2 ? 0.5 : 0.3;
    const double off = points_ == 2 ? 0.25 : 0.1;
    if (!locked_ && lock_ > on) locked_ = true;
    if (locked_ && lock_ < off) locked_ = false;

    // Gear: wide while pulling in and while the error shows a standing part
    // (a drift the integrators have not taken up yet), gliding down to the
    // narrow bandwidth once locked and steady; back to wide at once when
    // either fails. The wide loop learns the drift, the narrow one keeps
    // following it with its drift integrator and passes far less noise.
    bias_ += (error - bias_) / kBiasSymbols;
    if (!locked_ || std::abs(bias_) > kBiasMaxRad)
        steady_ = 0;
    else if (steady_ < kSettleSymbols)
        ++steady_;
    if (wide_ != narrow_) {
        const double target = steady_ >= kSettleSymbols ? narrow_ : wide_;
        double b = target;
        if (target < bandwidth_) {
            b = bandwidth_ + (target - bandwidth_) / kGlideSymbols;
            if (b - target < 1e-3) b = target;
        }
        if (b != bandwidth_) SetBandwidth(b);
    }
    return r;
}

double PhaseLoop::OffsetHz() const {
    return nu_ * kBaudRate / kTwoPi;
}

double PhaseLoop::TransferOffset(double fraction) {
    const double moved = fraction * nu_;
    nu_ -= moved;
    return moved * kBaudRate / kTwoPi;
}

void PhaseLoop::PullTowards(double hz, double fraction) {
    const double target = std::clamp(kTwoPi * hz / kBaudRate, -maxNu_, maxNu_);
    nu_ += fraction * (target - nu_);
}

void PhaseLoop::Reset() {
    theta_ = nu_ = drift_ = lock_ = bias_ = 0.0;
    aid_ = lastRotated_ = {};
    steady_ = 0;
    locked_ = false;
    SetBandwidth(wide_);
}

namespace {
// The search's spectra: averaged with this weight for the newest; a line
// counts when it stands this many times above the mean of the rest of the
// window (on two minutes of noise the BPSK window's highest bin stood at most
// 6.8 times above it, 6.3 in 99 of 100 spectra; a -12 dB BPSK signal's line
// stands 13 to 45 times above it, beside a neighbour 20 dB stronger 10 to 15
// times), in kClearSpectra spectra in a row at the same place. That last
// keeps out a line the cross product of two unmodulated signals makes half
// way between them while both last (two preambles at once).
constexpr double kSearchWeight = 1.0 / 3.0;
constexpr double kLineRatio = 8.0;
constexpr int kClearSpectra = 3;
// Bins next to the peak, left out of the rest: the window spreads a line
// over them.
constexpr int kLineWidthBins = 2;
// Local peaks of the window weighed as the line, highest first.
constexpr std::size_t kCandidates = 4;
// A tone: its bins stand this many times above those a few bins away.
constexpr double kToneRatio = 4.0;
constexpr int kToneNearBins = 3;
constexpr int kToneFarBins = 6;
} // namespace

CarrierSearch::CarrierSearch(int power, double rateHz, double rangeHz)
    : power_(power), rate_(rateHz), buffer_(kSize), plain_(kSize), plainAverage_(kSize),
      window_(kSize), average_(kSize), work_(kSize), twiddle_(kSize / 2), reversed_(kSize) {
    if ((power != 2 && power != 4) || !(rateHz > 0.0) || !(rangeHz >= 0.0))
        throw std::invalid_argument("bad carrier search parameters");
    const double binHz = rate_ / static_cast<double>(kSize);
    bins_ = std::min(static_cast<int>(power * rangeHz / binHz), static_cast<int>(kSize / 2) - 2);
    for (std::size_t i = 0; i < kSize; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(i) + 0.5) / kSize);
        std::size_t r = 0;
        for (std::size_t b = 1, v = i; b < kSize; b <<= 1, v >>= 1)
            r = (r << 1) | (v & 1u);
        reversed_[i] = r;
    }
    for (std::size_t i = 0; i < kSize / 2; ++i)
        twiddle_[i] = std::polar(1.0, -kTwoPi * static_cast<double>(i) / kSize);
}

void CarrierSearch::Execute(std::complex<double> x, double mixerOffsetHz) {
    // The baseband as if the mixer stood at the centre.
    phase_ = std::remainder(phase_ + kTwoPi * mixerOffsetHz / rate_, kTwoPi);
    const std::complex<double> y = x * std::polar(1.0, phase_);
    const std::complex<double> y2 = y * y;
    plain_[filled_ % kSize] = y;
    buffer_[filled_ % kSize] = power_ == 2 ? y2 : y2 * y2;
    ++filled_;
    if (filled_ >= kSize && filled_ % (kSize / 2) == 0) Analyse();
}

void CarrierSearch::Transform(const std::vector<std::complex<double>>& in,
                              std::vector<double>& average) {
    // Oldest sample first, windowed, into bit-reversed order; then the
    // butterflies.
    for (std::size_t i = 0; i < kSize; ++i)
        work_[reversed_[i]] = in[(filled_ + i) % kSize] * window_[i];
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
    const double weight = spectra_ == 0 ? 1.0 : kSearchWeight;
    for (std::size_t k = 0; k < kSize; ++k)
        average[k] += weight * (std::norm(work_[k]) - average[k]);
}

void CarrierSearch::Analyse() {
    Transform(buffer_, average_);
    Transform(plain_, plainAverage_);
    ++spectra_;

    // Bin k of a spectrum, negative frequencies below 0.
    auto bin = [](const std::vector<double>& spectrum, int k) {
        const int n = static_cast<int>(kSize);
        return spectrum[static_cast<std::size_t>(((k % n) + n) % n)];
    };
    auto at = [&](int k) { return bin(average_, k); };
    auto lineAt = [&](int k) { return std::max({at(k - 1), at(k), at(k + 1)}); };
    auto plainAt = [&](int k) { return bin(plainAverage_, k); };
    // A tone in the signal itself, where the candidate's line says the
    // carrier is: a steady tone's power makes a line too. A BPSK or QPSK
    // signal's carrier is suppressed, so its own line has no tone under it,
    // but one of the two tones of a preamble (reversals) does, when the
    // filter, centred a few hertz away, passes that one and weakens the other.
    auto tone = [&](int c) {
        const int k = static_cast<int>(std::lround(static_cast<double>(c) / power_));
        const double peak = std::max({plainAt(k - 1), plainAt(k), plainAt(k + 1)});
        double around = 0.0;
        for (int d = kToneNearBins; d <= kToneFarBins; ++d)
            around += plainAt(k - d) + plainAt(k + d);
        return peak * 2.0 * (kToneFarBins - kToneNearBins + 1) > kToneRatio * around;
    };
    // Candidates: the window's local peaks, highest first.
    std::vector<int>& peaks = peaks_;
    peaks.clear();
    for (int k = -bins_; k <= bins_; ++k)
        if (at(k) >= at(k - 1) && at(k) > at(k + 1)) peaks.push_back(k);
    std::sort(peaks.begin(), peaks.end(), [&](int x, int y) { return at(x) > at(y); });
    if (peaks.size() > kCandidates) peaks.resize(kCandidates);
    // A neighbour's lines can reach into the window: the sidelines its
    // envelope makes a symbol rate from its own line (its line stronger, and
    // beyond), and the cross product of it and this signal half way between
    // their lines while both are unmodulated (the neighbour's line stronger,
    // as far beyond the candidate as this signal's is on the other side).
    // When every candidate looks like one of those, the highest still
    // serves: giving up then read worse beside a 10 and a 20 dB neighbour
    // (the receiver pulled in by the discriminator instead).
    const int side =
        static_cast<int>(std::lround(kBaudRate / (rate_ / static_cast<double>(kSize))));
    int peak = peaks.empty() ? 0 : peaks.front();
    for (const int c : peaks) {
        const bool sideline = lineAt(c + side) > at(c) || lineAt(c - side) > at(c) || tone(c);
        bool cross = false;
        for (const int o : peaks)
            cross =
                cross || (o != c && std::abs(o - c) > kLineWidthBins && lineAt(2 * c - o) > at(c));
        if (!sideline && !cross) {
            peak = c;
            break;
        }
    }
    double rest = 0.0;
    int count = 0;
    for (int k = -bins_; k <= bins_; ++k) {
        if (std::abs(k - peak) <= kLineWidthBins) continue;
        rest += at(k);
        ++count;
    }
    const double ratio = count > 0 && rest > 0.0 ? at(peak) * count / rest : 0.0;
    const bool clear = ratio > kLineRatio;
    clear_ = !clear ? 0 : std::abs(peak - lastPeak_) <= 1 ? std::min(clear_ + 1, kClearSpectra) : 1;
    lastPeak_ = peak;
    found_ = clear_ >= kClearSpectra;
    if (!found_) return;
    // Between bins: a parabola through the logarithms of the peak and its
    // neighbours (close to exact for the Hann window's main lobe).
    const double a = std::log(std::max(at(peak - 1), 1e-300));
    const double b = std::log(std::max(at(peak), 1e-300));
    const double c = std::log(std::max(at(peak + 1), 1e-300));
    const double d = a - 2.0 * b + c;
    const double delta = d < 0.0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    offset_ = (peak + delta) * rate_ / static_cast<double>(kSize) / power_;
}

void CarrierSearch::Reset() {
    std::fill(buffer_.begin(), buffer_.end(), std::complex<double>{});
    std::fill(average_.begin(), average_.end(), 0.0);
    std::fill(plain_.begin(), plain_.end(), std::complex<double>{});
    std::fill(plainAverage_.begin(), plainAverage_.end(), 0.0);
    filled_ = 0;
    spectra_ = 0;
    phase_ = 0.0;
    found_ = false;
    clear_ = 0;
    lastPeak_ = 0;
    offset_ = 0.0;
}

} // namespace vorka::enhanced
