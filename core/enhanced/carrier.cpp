#include "core/enhanced/carrier.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/enhanced/downmix.h"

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

// x^M with its magnitude brought back to |x| (the phase multiplied, the
// amplitude kept): the plain power lets noise peaks dominate at low SNR.
std::complex<double> Power(std::complex<double> x, int power) {
    const double m = std::abs(x);
    if (m == 0.0) return 0.0;
    const std::complex<double> u = x / m;
    const std::complex<double> u2 = u * u;
    return m * (power == 2 ? u2 : u2 * u2);
}
} // namespace

FrequencyDiscriminator::FrequencyDiscriminator(int power, double rateHz, double smoothingSeconds)
    : power_(power), rate_(rateHz) {
    if ((power != 2 && power != 4) || !(rateHz > 0.0) || !(smoothingSeconds > 0.0))
        throw std::invalid_argument("bad discriminator parameters");
    alpha_ = std::min(1.0, 1.0 / (smoothingSeconds * rateHz));
}

void FrequencyDiscriminator::Execute(std::complex<double> x) {
    const std::complex<double> w = Power(x, power_);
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
    aid_ += (Power(r.rotated * std::conj(lastRotated_), points_) - aid_) / kAidSymbols;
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

void PhaseLoop::Reset() {
    theta_ = nu_ = drift_ = lock_ = bias_ = 0.0;
    aid_ = lastRotated_ = {};
    steady_ = 0;
    locked_ = false;
    SetBandwidth(wide_);
}

} // namespace vorka::enhanced
