// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/acquisition.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/enhanced/downmix.h"
#include "core/enhanced/quality_gate.h"

namespace vorka::enhanced {

namespace {

constexpr double kCutoffHz = 45.0; // passes both sidebands at 15 Hz off
// The BPSK line search starts again about the range's centre once that has
// moved this far from its own.
constexpr double kSearchFollowHz = 2.0;
// Guided by the line, the mixer takes this share of the distance per symbol,
// and the unlocked loop's frequency this share of what is left.
constexpr double kLineGain = 0.05;
constexpr double kLineLoopGain = 0.1;
constexpr double kDiscriminatorSeconds = 0.25;
constexpr double kDiscriminatorGain = 0.03; // of its estimate, per symbol
constexpr double kTransferFraction = 0.03;  // of the phase loop's frequency, per symbol
// A loop that lost lock for a moment (a fade, a noise burst) mostly regains it
// on its own; the discriminator steers only after this many symbols unlocked.
constexpr int kSteerAfter = 32;
// Nor while the loop's lock measure is rising towards lock: it is pulling in
// by itself (on noise the measure stays near 0).
constexpr double kPullingInMeasure = 0.25;
// Locked, the discriminator steers only when its long average stands within
// this of a false lock's distance (a multiple of the symbol rate / points):
// a reading elsewhere is a neighbour's pull, not a false lock.
constexpr double kFalseLockWindowHz = 3.0;
// An unlocked loop whose frequency stands this long apart from a near
// carrier's starts its frequency again (a pull-in takes a second or two).
constexpr int kRestingSymbols = 128;
// QPSK's aid, through the fourth power, needs a strong signal, and serves
// only until the loop first locks on it: without it the loop, a hertz or two
// from a strong carrier, pulls in by itself only after up to hundreds of
// symbols, while the discriminator's early swings move the mixer about and
// the first characters are read differentially that far off. Later, on a
// weak signal that loses lock now and then, its noise costs more than it
// gains.
constexpr double kQpskAidSnrDb = 10.0;
// The steady estimate too, a little lower, as it lags a signal's start: the
// quick one alone reaches the figure now and then on a -12 dB signal, where
// the aid's noise costs characters.
constexpr double kQpskAidSteadyDb = 9.5;
// With no signal seen for kQuietSymbols, the discriminator, reading noise,
// does not steer, and the mixer and the unlocked loop's frequency go back to
// the centre with a time constant of kNoiseForgetSymbols: a signal beginning
// later is met where the receiver was tuned, not where the noise took it.
constexpr int kQuietSymbols = 32;
constexpr double kNoiseForgetSymbols = 16.0;
constexpr int kTrustWindow = 9; // symbols judged around a bit's own

} // namespace

Acquisition::Acquisition(const AcquisitionConfig& config)
    : config_(config),
      filter_(LowPassTaps(kCutoffHz, config.rateHz,
                          static_cast<std::size_t>(3.0 * config.samplesPerSymbol) | 1u)),
      discriminator_(config.points, config.rateHz, kDiscriminatorSeconds),
      // False locks lie at multiples of the symbol rate / points; half way.
      falseLockGuardHz_(kBaudRate / config.points / 2.0), centre_(config.centreHz),
      searchCentre_(config.centreHz) {
    // QPSK's fourth-power line is too weak to tell from noise beside a
    // strong neighbour: the search serves BPSK alone.
    if (config_.points == 2) search_.emplace(config_.points, config_.rateHz, config_.pullRangeHz);
}

void Acquisition::Baseband(std::complex<double> x, std::complex<double> filtered, double mixerHz) {
    discriminator_.Execute(filter_.Execute(x));
    // The line search takes the symbol filter's output: a neighbour 50 Hz
    // away reaches it weakened, and its lines with it.
    if (search_) search_->Execute(filtered, mixerHz - searchCentre_);
}

bool Acquisition::Aid(const QualityGate& quality) const {
    if (config_.points == 2) return quality.SignalSeen();
    return !acquired_ && quality.WarmedUp() && quality.Quick().SymbolSnrDb() > kQpskAidSnrDb &&
           quality.Steady().SymbolSnrDb() > kQpskAidSteadyDb;
}

void Acquisition::Read(bool locked, double mixerHz) {
    acquired_ = acquired_ || locked;
    // What the discriminator read as the loop locked: a false lock stands
    // where the loop locked; a reading that moves there later is a
    // neighbour's pull (one beginning beside a locked signal).
    if (locked && !wasLocked_) lockReading_ = discriminator_.OffsetHz();
    wasLocked_ = locked;
    // Where the carrier stands from the mixer: from the discriminator, quick
    // and slow; but from the BPSK line search, for as long as it sees a line
    // within the pull range, once the unlocked discriminator reads beyond
    // the range or half the symbol rate or more from the line. The
    // discriminator sees all its filter passes, so a stronger signal beside
    // this one pulls its reading; the line stands apart from the neighbour's.
    const bool found = search_ && search_->Found();
    lineOffset_ = found ? search_->OffsetHz() - (mixerHz - searchCentre_) : 0.0;
    const double reading = discriminator_.SlowOffsetHz();
    if (!found)
        lineGuide_ = false;
    else if (!locked && (std::abs(reading) > config_.pullRangeHz ||
                         std::abs(reading - lineOffset_) > 2.0 * falseLockGuardHz_))
        lineGuide_ = true;
    line_ = lineGuide_;
    quick_ = line_ ? lineOffset_ : discriminator_.OffsetHz();
    slow_ = line_ ? lineOffset_ : reading;
    // A reading beyond the pull range is a neighbour's pull, not a pull-in (no
    // steering follows it): the bits are read as they come.
    const bool pulling = config_.afc && !locked && std::abs(quick_) > falseLockGuardHz_ &&
                         std::abs(slow_) > falseLockGuardHz_ / 2.0 &&
                         std::abs(slow_) <= config_.pullRangeHz;
    trusted_ = (trusted_ << 1) | (pulling ? 0u : 1u);
}

double Acquisition::Steer(PhaseLoop& loop, double mixerHz, bool locked, bool seen, bool open) {
    if (!config_.afc) return mixerHz;
    // Unlocked, the wide discriminator steers, except close to the carrier,
    // where the phase loop pulls in by itself and the discriminator's noise
    // would only keep it from locking. Locked, the phase loop alone follows
    // the carrier, unless the discriminator, averaged long, puts the carrier
    // a false lock's distance away. The discriminator sees everything within
    // its filter, so a stronger signal beside this one pulls its reading
    // towards it. A reading beyond the pull range points at something the
    // AFC may not reach: no steering then, and the loop, on the matched
    // filter's output, pulls in by itself when the carrier is close.
    const bool near =
        std::abs(slow_) < falseLockGuardHz_ / 4.0 && std::abs(quick_) < falseLockGuardHz_ / 2.0;
    const bool beyond = std::abs(slow_) > config_.pullRangeHz;
    unlockedSymbols_ = locked ? 0 : std::min(unlockedSymbols_ + 1, kSteerAfter);
    unheardSymbols_ = seen ? 0 : std::min(unheardSymbols_ + 1, kQuietSymbols);
    const bool quiet = unheardSymbols_ >= kQuietSymbols;
    if (quiet) acquired_ = false;
    // The line, where seen, is read from the carrier alone: the unlocked
    // receiver follows it all the way, and the loop's own frequency with it.
    const bool guided = line_ && !locked && !quiet && loop.LockMeasure() < kPullingInMeasure;
    const double fromLoop = lineOffset_ - loop.OffsetHz(); // the line, from the loop
    const bool steer =
        locked ? (line_ ? FalseLockSeen(fromLoop, fromLoop)
                        : FalseLockSeen(discriminator_.SteadyOffsetHz(), lockReading_))
               : guided || (!quiet && !near && !beyond && unlockedSymbols_ >= kSteerAfter &&
                            loop.LockMeasure() < kPullingInMeasure);
    // Unlocked, the loop's frequency wanders with the noise, and a few hertz
    // from the carrier it can come to rest without ever locking (on a signal
    // that began after a long wait on noise), while the text reads on,
    // differential, and the discriminator, seeing the carrier close, does not
    // steer. Its frequency then starts again from zero.
    const bool resting =
        !locked && near && std::abs(loop.OffsetHz() - slow_) > falseLockGuardHz_ / 4.0;
    restingSymbols_ = resting ? restingSymbols_ + 1 : 0;
    if (restingSymbols_ >= kRestingSymbols) {
        loop.TransferOffset(1.0);
        restingSymbols_ = 0;
    }
    // The range follows a signal the squelch lets through, so drift is
    // followed for as long as it lasts: what a locked loop hands over, and
    // the discriminator's small steps (following drift while the loop is
    // unlocked, a weak signal's usual state). Its large steps (acquisition, a
    // false lock put right, a neighbour's pull) do not move it, so no pull
    // carries the receiver further than the range from where the signal was.
    double f = mixerHz;
    if (steer) {
        const double step = (guided ? kLineGain : kDiscriminatorGain) * quick_;
        f += step;
        if (open && !locked && std::abs(slow_) < falseLockGuardHz_) centre_ += step;
        if (guided) loop.PullTowards(quick_ - step, kLineLoopGain);
    }
    // Only a locked loop's frequency means anything; unlocked, it wanders.
    if (locked) {
        const double moved = loop.TransferOffset(kTransferFraction);
        f += moved;
        if (open) centre_ += moved;
    }
    if (quiet && !locked) {
        loop.TransferOffset(1.0 / kNoiseForgetSymbols);
        f += (centre_ - f) / kNoiseForgetSymbols;
    }
    f = std::clamp(f, centre_ - config_.pullRangeHz, centre_ + config_.pullRangeHz);
    // The search's window follows the range once it has moved: what it heard
    // about the old centre starts again.
    if (std::abs(centre_ - searchCentre_) > kSearchFollowHz) {
        if (search_) search_->Reset();
        searchCentre_ = centre_;
    }
    return f;
}

bool Acquisition::Trusted() const {
    // A bit is untrusted when symbols around its own were taken while pulling
    // in. One such symbol alone is the discriminator's noise (a fourth-power
    // reading on a -6 dB QPSK signal crosses a false lock's distance now and
    // then): dropping its bit would cost a character or two while the
    // framing is found again. Two or more within the window are a pull.
    constexpr int kHalf = kTrustWindow / 2;
    const uint64_t window = (uint64_t{1} << kTrustWindow) - 1u;
    const uint64_t around = (trusted_ >> (config_.bitDelay - kHalf)) & window;
    return std::popcount(around) >= kTrustWindow - 1;
}

bool Acquisition::FalseLockSeen(double steady, double atLock) const {
    if (std::abs(steady) <= falseLockGuardHz_) return false;
    // False locks lie at multiples of twice the guard: one each side for
    // BPSK, two for QPSK within the pull range.
    const double step = 2.0 * falseLockGuardHz_;
    const double k = std::round(steady / step);
    const double most = config_.points == 2 ? 1.0 : 2.0;
    return std::abs(k) <= most && std::abs(steady - k * step) < kFalseLockWindowHz &&
           std::abs(atLock - k * step) < falseLockGuardHz_;
}

void Acquisition::Retune(double centreHz) {
    centre_ = searchCentre_ = centreHz;
    discriminator_.Reset();
    if (search_) search_->Reset();
    lineGuide_ = false;
    restingSymbols_ = 0;
    acquired_ = false;
    wasLocked_ = false;
}

void Acquisition::Reset() {
    filter_.Reset();
    trusted_ = 0;
    unlockedSymbols_ = kSteerAfter;
    unheardSymbols_ = 0;
    Retune(config_.centreHz);
}

} // namespace vorka::enhanced
