#include "core/enhanced/enhanced_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/rx/varicode.h"

namespace vorka::enhanced {

namespace {

// Loop settings, in symbols unless said otherwise.
// The phase loop pulls in and learns a drift at the wide bandwidth and then
// narrows: at 2 Hz QPSK loses lock now and then below -10 dB; 1 Hz alone
// cannot pull in on a drifting carrier (a second-order loop's standing error
// at 1 Hz/s is 100 degrees there).
constexpr double kPhaseLoopBandwidthHz = 2.0;
constexpr double kPhaseLoopNarrowHz = 1.0;
constexpr double kAcquisitionCutoffHz = 45.0; // passes both sidebands at 15 Hz off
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
// Cost of a quarter-turn phase slip in the Viterbi decoder (unit-amplitude
// metric): about three symbols' worth. Measured on ten seeds, QPSK -11.5 dB:
// 3.46% without slips, 1.72% at 2 to 4, 1.85% at 8.
constexpr double kSlipPenalty = 3.0;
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
// A signal is seen while the quick Es/N0 estimate, its window filled, stands
// above this (on noise it mostly reads far below 0 dB). Only then does the
// unlocked BPSK loop take its frequency aid.
constexpr double kAidSnrDb = 3.0;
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
// Squelch on the Es/N0 estimate. Noise alone mostly reads below 0 dB but
// swings a few dB over the averaging time, so a modest figure opens only with
// the phase held.
constexpr double kSquelchOpenDb = 3.0;
constexpr double kSquelchStrongDb = 6.0; // opens without phase lock
constexpr double kSquelchCloseDb = 1.5;
constexpr int kSquelchSustain = 32;           // symbols above kSquelchOpenDb: opens unlocked
constexpr int kSquelchHold = 8;               // symbols open before bits pass
constexpr double kQuickQualitySymbols = 16.0; // averaging of the quick estimate
// The first estimates rest on a handful of symbols and swing by tens of dB on
// noise; the squelch waits until the quick one has filled its window.
constexpr uint64_t kSquelchWarmUp = 16;
// SNR in 2500 Hz from Es/N0 at the symbol instants: the bandwidth ratio
// 2500 / 31.25. The pulse's energy loss and the equaliser's noise gain about
// cancel against the text's average power: on the reference generator's
// signals the mean estimate is within 0.3 dB of the SNR from 0 to -14 dB.
constexpr double kSnrOffsetDb = -19.03;

EnhancedConfig Checked(const EnhancedConfig& c) {
    if (!(c.sampleRate >= 1000.0 && c.sampleRate <= 384000.0))
        throw std::invalid_argument("sample rate out of range");
    if (!(c.frequencyHz > 0.0 && c.frequencyHz < c.sampleRate / 2.0))
        throw std::invalid_argument("frequency out of range");
    if (!(c.pullRangeHz >= 0.0) || !(c.erasureThreshold >= 0.0))
        throw std::invalid_argument("bad receiver setting");
    return c;
}

int Points(Modulation m) {
    return m == Modulation::Bpsk ? 2 : 4;
}

} // namespace

EnhancedReceiver::EnhancedReceiver(const EnhancedConfig& config, const Varicode& alphabet,
                                   Sink sink)
    : config_(Checked(config)), sink_(std::move(sink)),
      mixer_(config_.sampleRate, config_.frequencyHz),
      samplesPerSymbol_(mixer_.OutputRate() / kBaudRate),
      symbolFilter_(SymbolFilterTaps(samplesPerSymbol_)),
      acquisitionFilter_(LowPassTaps(kAcquisitionCutoffHz, mixer_.OutputRate(),
                                     static_cast<std::size_t>(3.0 * samplesPerSymbol_) | 1u)),
      timing_(samplesPerSymbol_),
      discriminator_(Points(config_.mode), mixer_.OutputRate(), kDiscriminatorSeconds),
      // The loop may take up to three quarters of the distance to its false locks.
      loop_(Points(config_.mode), kPhaseLoopBandwidthHz, kPhaseLoopNarrowHz,
            0.75 * kBaudRate / (2.0 * Points(config_.mode))),
      quickQuality_(kQuickQualitySymbols),
      squelch_(kSquelchOpenDb, kSquelchStrongDb, kSquelchCloseDb, kSquelchSustain),
      viterbi_(config_.invertedQpsk, kSlipPenalty),
      varicode_(alphabet, config_.mode == Modulation::Bpsk ? config_.erasureThreshold : 0.0),
      centre_(config_.frequencyHz), searchCentre_(config_.frequencyHz),
      // False locks lie at multiples of the symbol rate / points; half way.
      falseLockGuardHz_(kBaudRate / Points(config_.mode) / 2.0) {
    // QPSK's fourth-power line is too weak to tell from noise beside a
    // strong neighbour: the search serves BPSK alone.
    if (config_.mode == Modulation::Bpsk)
        search_.emplace(Points(config_.mode), mixer_.OutputRate(), config_.pullRangeHz);
}

void EnhancedReceiver::Execute(const int16_t* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (mixer_.Execute(samples[i])) Baseband(mixer_.Output());
}

void EnhancedReceiver::Baseband(Complex x) {
    discriminator_.Execute(acquisitionFilter_.Execute(x));
    const Complex filtered = symbolFilter_.Execute(x);
    // The line search takes the symbol filter's output: a neighbour 50 Hz
    // away reaches it weakened, and its lines with it.
    if (search_) search_->Execute(filtered, mixer_.Frequency() - searchCentre_);
    if (timing_.Execute(filtered)) Symbol(timing_.Symbol());
}

void EnhancedReceiver::Symbol(Complex y) {
    quality_.Execute(y);
    quickQuality_.Execute(y);
    const bool seen = symbolCount_ >= kSquelchWarmUp && quickQuality_.SymbolSnrDb() > kAidSnrDb;
    const bool aid = config_.mode == Modulation::Bpsk
                         ? seen
                         : !acquired_ && symbolCount_ >= kSquelchWarmUp &&
                               quickQuality_.SymbolSnrDb() > kQpskAidSnrDb &&
                               quality_.SymbolSnrDb() > kQpskAidSteadyDb;
    const PhaseLoop::Result r = loop_.Execute(y, aid);
    const bool locked = loop_.Locked();
    acquired_ = acquired_ || locked;
    // What the discriminator read as the loop locked: a false lock stands
    // where the loop locked; a reading that moves there later is a
    // neighbour's pull (one beginning beside a locked signal).
    if (locked && !wasLocked_) lockReading_ = discriminator_.OffsetHz();
    wasLocked_ = locked;
    if (symbolCount_ >= kSquelchWarmUp)
        squelch_.Execute(quality_.SymbolSnrDb(), quickQuality_.SymbolSnrDb(), locked);
    openSymbols_ = squelch_.IsOpen() ? std::min(openSymbols_ + 1, kSquelchHold) : 0;
    // Bits pass once the squelch has been open for a moment (the first
    // estimates on a fresh signal are rough). Bits leave SoftViterbi::kDelay
    // - 1 symbols after their symbol (BPSK through a delay line of that
    // length), so an opening squelch also lets through the second before it
    // was sure, and the start of a weak signal is not lost; but not bits of
    // symbols taken while the carrier was still being pulled in from beyond a
    // false lock's distance: those are garbage.
    // Where the carrier stands from the mixer: from the discriminator, quick
    // and slow; but from the BPSK line search, for as long as it sees a line
    // within the pull range, once the unlocked discriminator reads beyond
    // the range or half the symbol rate or more from the line. The
    // discriminator sees all its filter passes, so a stronger signal beside
    // this one pulls its reading; the line stands apart from the neighbour's.
    const bool found = search_ && search_->Found();
    const double lineOffset =
        found ? search_->OffsetHz() - (mixer_.Frequency() - searchCentre_) : 0.0;
    const double reading = discriminator_.SlowOffsetHz();
    if (!found)
        lineGuide_ = false;
    else if (!locked && (std::abs(reading) > config_.pullRangeHz ||
                         std::abs(reading - lineOffset) > 2.0 * falseLockGuardHz_))
        lineGuide_ = true;
    const bool line = lineGuide_;
    const double quick = line ? lineOffset : discriminator_.OffsetHz();
    const double slow = line ? lineOffset : reading;
    // A reading beyond the pull range is a neighbour's pull, not a pull-in (no
    // steering follows it): the bits are read as they come.
    const bool pulling = config_.afc && !locked && std::abs(quick) > falseLockGuardHz_ &&
                         std::abs(slow) > falseLockGuardHz_ / 2.0 &&
                         std::abs(slow) <= config_.pullRangeHz;
    // And of the symbols before the squelch opened, only those that carried
    // the signal's energy, so the look back does not reach into the noise
    // before a signal began. The signal's level is known only once the
    // squelch opens, so each symbol's energy waits beside its bit; a bit
    // compares two symbols and needs both.
    energy_[symbolCount_ % energy_.size()] = std::norm(y);
    ++symbolCount_;
    const bool judged = gateOpen_ && sinceOpen_ >= kBitDelay;
    carried_ = true; // for the bit leaving now
    if (!judged) {
        const double floor = 0.1 * quality_.SignalPower();
        for (const uint64_t back : {kBitDelay + 1u, kBitDelay + 2u})
            carried_ = carried_ && symbolCount_ >= back &&
                       energy_[(symbolCount_ - back) % energy_.size()] >= floor;
    }
    trusted_ = (trusted_ << 1) | (pulling ? 0u : 1u);
    gateWasOpen_ = gateOpen_;
    gateOpen_ = openSymbols_ >= kSquelchHold;
    sinceOpen_ = gateOpen_ ? std::min(sinceOpen_ + 1, kBitDelay) : 0;

    if (config_.afc) {
        // Unlocked, the wide discriminator steers, except close to the
        // carrier, where the phase loop pulls in by itself and the
        // discriminator's noise would only keep it from locking. Locked, the
        // phase loop alone follows the carrier, unless the discriminator,
        // averaged long, puts the carrier a false lock's distance away.
        // The discriminator sees everything within its filter, so a stronger
        // signal beside this one pulls its reading towards it. A reading
        // beyond the pull range points at something the AFC may not reach:
        // no steering then, and the loop, on the matched filter's output,
        // pulls in by itself when the carrier is close.
        const bool near =
            std::abs(slow) < falseLockGuardHz_ / 4.0 && std::abs(quick) < falseLockGuardHz_ / 2.0;
        const bool beyond = std::abs(slow) > config_.pullRangeHz;
        unlockedSymbols_ = locked ? 0 : std::min(unlockedSymbols_ + 1, kSteerAfter);
        unheardSymbols_ = seen ? 0 : std::min(unheardSymbols_ + 1, kQuietSymbols);
        const bool quiet = unheardSymbols_ >= kQuietSymbols;
        if (quiet) acquired_ = false;
        // The line, where seen, is read from the carrier alone: the unlocked
        // receiver follows it all the way, and the loop's own frequency with it.
        const bool guided = line && !locked && !quiet && loop_.LockMeasure() < kPullingInMeasure;
        const double fromLoop = lineOffset - loop_.OffsetHz(); // the line, from the loop
        const bool steer =
            locked ? (line ? FalseLockSeen(fromLoop, fromLoop)
                           : FalseLockSeen(discriminator_.SteadyOffsetHz(), lockReading_))
                   : guided || (!quiet && !near && !beyond && unlockedSymbols_ >= kSteerAfter &&
                                loop_.LockMeasure() < kPullingInMeasure);
        // Unlocked, the loop's frequency wanders with the noise, and a few
        // hertz from the carrier it can come to rest without ever locking
        // (on a signal that began after a long wait on noise), while the text
        // reads on, differential, and the discriminator, seeing the carrier
        // close, does not steer. Its frequency then starts again from zero.
        const bool resting =
            !locked && near && std::abs(loop_.OffsetHz() - slow) > falseLockGuardHz_ / 4.0;
        restingSymbols_ = resting ? restingSymbols_ + 1 : 0;
        if (restingSymbols_ >= kRestingSymbols) {
            loop_.TransferOffset(1.0);
            restingSymbols_ = 0;
        }
        // The range follows a signal the squelch lets through, so drift is
        // followed for as long as it lasts: what a locked loop hands over,
        // and the discriminator's small steps (following drift while the
        // loop is unlocked, a weak signal's usual state). Its large steps
        // (acquisition, a false lock put right, a neighbour's pull) do not
        // move it, so no pull carries the receiver further than the range
        // from where the signal was.
        double f = mixer_.Frequency();
        const bool open = squelch_.IsOpen();
        if (steer) {
            const double step = (guided ? kLineGain : kDiscriminatorGain) * quick;
            f += step;
            if (open && !locked && std::abs(slow) < falseLockGuardHz_) centre_ += step;
            if (guided) loop_.PullTowards(quick - step, kLineLoopGain);
        }
        // Only a locked loop's frequency means anything; unlocked, it wanders.
        if (locked) {
            const double moved = loop_.TransferOffset(kTransferFraction);
            f += moved;
            if (open) centre_ += moved;
        }
        if (quiet && !locked) {
            loop_.TransferOffset(1.0 / kNoiseForgetSymbols);
            f += (centre_ - f) / kNoiseForgetSymbols;
        }
        f = std::clamp(f, centre_ - config_.pullRangeHz, centre_ + config_.pullRangeHz);
        mixer_.SetFrequency(f);
        // The search's window follows the range once it has moved: what it
        // heard about the old centre starts again.
        if (std::abs(centre_ - searchCentre_) > kSearchFollowHz) {
            if (search_) search_->Reset();
            searchCentre_ = centre_;
        }
    }

    // Scales for the soft decisions; floors keep silence (all zero input) finite.
    constexpr double kFloor = 1e-20;
    const double signal = std::max({quality_.SignalPower(), 0.1 * quality_.TotalPower(), kFloor});
    const double noise = std::max(quality_.NoisePower(), kFloor);
    const double amplitude = std::sqrt(signal);
    if (config_.mode == Modulation::Bpsk) {
        double llr;
        if (locked) {
            // Coherent: each symbol's own log-likelihood ratio, then the data
            // bit (no phase change = 1) from the pair, max-log.
            const double scale = 4.0 * amplitude / noise;
            const double a = r.rotated.real() * scale;
            const double b = previousRotated_.real() * scale;
            llr = std::copysign(std::min(std::abs(a), std::abs(b)), a * b);
        } else {
            llr = 2.0 * (y * std::conj(previous_)).real() / noise;
        }
        const auto slot = static_cast<std::size_t>(delayPos_);
        const DelayedBit out = delayLine_[slot];
        delayLine_[slot] = {llr > 0.0 ? 1 : 0, std::abs(llr), true};
        delayPos_ = (delayPos_ + 1) % kBitDelay;
        if (out.valid) Deliver(out.bit, out.reliability, Trusted() && carried_);
    } else {
        const int bit =
            viterbi_.Execute(r.rotated / amplitude, y * std::conj(previous_) / signal, locked);
        Deliver(bit, std::numeric_limits<double>::infinity(), Trusted() && carried_);
    }
    previous_ = y;
    previousRotated_ = r.rotated;
}

void EnhancedReceiver::Deliver(int bit, double reliability, bool trusted) {
    if (config_.squelch) {
        const bool fresh = !gateWasOpen_ || !lastTrusted_;
        lastTrusted_ = trusted;
        if (!gateOpen_ || !trusted) return;
        if (fresh) varicode_.Resync(); // a fresh start at the next separator
    }
    const auto r = varicode_.Bit(bit, reliability);
    if (!r) return;
    if (r->erased) {
        ++erasures_;
        return;
    }
    ++characters_;
    if (sink_) sink_(r->code);
}

bool EnhancedReceiver::Trusted() const {
    // A bit is untrusted when symbols around its own were taken while pulling
    // in. One such symbol alone is the discriminator's noise (a fourth-power
    // reading on a -6 dB QPSK signal crosses a false lock's distance now and
    // then): dropping its bit would cost a character or two while the
    // framing is found again. Two or more within the window are a pull.
    constexpr int kHalf = kTrustWindow / 2;
    const uint64_t window = (uint64_t{1} << kTrustWindow) - 1u;
    const uint64_t around = (trusted_ >> (kBitDelay - kHalf)) & window;
    return std::popcount(around) >= kTrustWindow - 1;
}

bool EnhancedReceiver::FalseLockSeen(double steady, double atLock) const {
    if (std::abs(steady) <= falseLockGuardHz_) return false;
    // False locks lie at multiples of twice the guard: one each side for
    // BPSK, two for QPSK within the pull range.
    const double step = 2.0 * falseLockGuardHz_;
    const double k = std::round(steady / step);
    const double most = config_.mode == Modulation::Bpsk ? 1.0 : 2.0;
    return std::abs(k) <= most && std::abs(steady - k * step) < kFalseLockWindowHz &&
           std::abs(atLock - k * step) < falseLockGuardHz_;
}

double EnhancedReceiver::Frequency() const {
    return mixer_.Frequency() + loop_.OffsetHz();
}

double EnhancedReceiver::SnrDb() const {
    return quality_.SymbolSnrDb() + kSnrOffsetDb;
}

void EnhancedReceiver::Retune(double frequencyHz) {
    centre_ = searchCentre_ = frequencyHz;
    mixer_.SetFrequency(frequencyHz);
    discriminator_.Reset();
    if (search_) search_->Reset();
    lineGuide_ = false;
    loop_.Reset();
    restingSymbols_ = 0;
    acquired_ = false;
    wasLocked_ = false;
}

void EnhancedReceiver::SetFrequency(double frequencyHz) {
    if (!(frequencyHz > 0.0 && frequencyHz < config_.sampleRate / 2.0))
        throw std::invalid_argument("frequency out of range");
    Retune(frequencyHz);
}

void EnhancedReceiver::Reset() {
    mixer_.Reset();
    symbolFilter_.Reset();
    acquisitionFilter_.Reset();
    timing_.Reset();
    quality_.Reset();
    quickQuality_.Reset();
    squelch_.Reset();
    viterbi_.Reset();
    varicode_.Reset();
    previous_ = previousRotated_ = {};
    gateOpen_ = gateWasOpen_ = lastTrusted_ = false;
    sinceOpen_ = 0;
    energy_ = {};
    symbolCount_ = 0;
    trusted_ = 0;
    unlockedSymbols_ = kSteerAfter;
    unheardSymbols_ = 0;
    delayLine_ = {};
    delayPos_ = 0;
    openSymbols_ = 0;
    characters_ = erasures_ = 0;
    Retune(config_.frequencyHz);
}

} // namespace vorka::enhanced
