#include "core/enhanced/enhanced_receiver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "rx/varicode.h"

namespace vorka::enhanced {

namespace {

// Loop settings, in symbols unless said otherwise.
constexpr double kPhaseLoopBandwidthHz = 2.0;
constexpr double kAcquisitionCutoffHz = 45.0; // passes both sidebands at 15 Hz off
constexpr double kDiscriminatorSeconds = 0.25;
constexpr double kDiscriminatorGain = 0.03; // of its estimate, per symbol
constexpr double kTransferFraction = 0.03;  // of the phase loop's frequency, per symbol
// Squelch on Es/N0. About 2.5 dB is where decoding turns to garbage; noise
// alone reads well below 0 dB.
constexpr double kSquelchOpenDb = 3.0;
constexpr double kSquelchStrongDb = 6.0; // opens without phase lock
constexpr double kSquelchCloseDb = 1.5;
constexpr int kSquelchHold = 8; // symbols open before bits pass
// SNR in 2500 Hz from Es/N0 at the symbol instants: the bandwidth ratio
// 2500 / 31.25 less what the filtering loses, measured on clean tones in noise.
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
      loop_(Points(config_.mode), kPhaseLoopBandwidthHz,
            0.75 * kBaudRate / (2.0 * Points(config_.mode))),
      squelch_(kSquelchOpenDb, kSquelchStrongDb, kSquelchCloseDb), viterbi_(config_.invertedQpsk),
      varicode_(alphabet, config_.mode == Modulation::Bpsk ? config_.erasureThreshold : 0.0),
      centre_(config_.frequencyHz),
      // False locks lie at multiples of the symbol rate / points.
      falseLockGuardHz_(kBaudRate / Points(config_.mode) / 2.0) {}

void EnhancedReceiver::Execute(const int16_t* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (mixer_.Execute(samples[i])) Baseband(mixer_.Output());
}

void EnhancedReceiver::Baseband(Complex x) {
    discriminator_.Execute(acquisitionFilter_.Execute(x));
    if (timing_.Execute(symbolFilter_.Execute(x))) Symbol(timing_.Symbol());
}

void EnhancedReceiver::Symbol(Complex y) {
    quality_.Execute(y);
    const PhaseLoop::Result r = loop_.Execute(y);
    const bool locked = loop_.Locked();
    squelch_.Execute(quality_.SymbolSnrDb(), locked);
    openSymbols_ = squelch_.IsOpen() ? std::min(openSymbols_ + 1, kSquelchHold) : 0;
    // Bits pass once the squelch has been open for a moment (the first
    // estimates on a fresh signal are rough), and not while the carrier is
    // still being pulled in from beyond a false lock's distance.
    const bool pulling =
        config_.afc && !loop_.Locked() && std::abs(discriminator_.OffsetHz()) > falseLockGuardHz_;
    const bool pass = openSymbols_ >= kSquelchHold && !pulling;
    // The gate applies to the bits of the symbols it judged: for QPSK those
    // leave the decoder SoftViterbi::kDelay - 1 symbols later.
    squelchHistory_ = (squelchHistory_ << 1) | (pass ? 1u : 0u);

    if (config_.afc) {
        // Unlocked, the wide discriminator steers. Locked, the phase loop
        // alone follows the carrier (the discriminator is far noisier),
        // unless the discriminator, averaged long, puts the carrier half way
        // to a false lock or further.
        const bool steer = !locked || std::abs(discriminator_.SteadyOffsetHz()) > falseLockGuardHz_;
        double f = mixer_.Frequency();
        if (steer) f += kDiscriminatorGain * discriminator_.OffsetHz();
        // Only a locked loop's frequency means anything; unlocked, it wanders.
        if (locked) f += loop_.TransferOffset(kTransferFraction);
        // The range follows a signal the squelch lets through, so drift is
        // followed for as long as it lasts; on noise alone the AFC stays put.
        if (squelch_.IsOpen()) centre_ = f;
        f = std::clamp(f, centre_ - config_.pullRangeHz, centre_ + config_.pullRangeHz);
        mixer_.SetFrequency(f);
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
        Deliver(llr > 0.0 ? 1 : 0, std::abs(llr));
    } else {
        const int bit =
            viterbi_.Execute(r.rotated / amplitude, y * std::conj(previous_) / signal, locked);
        Deliver(bit, std::numeric_limits<double>::infinity());
    }
    previous_ = y;
    previousRotated_ = r.rotated;
}

void EnhancedReceiver::Deliver(int bit, double reliability) {
    const int lag = config_.mode == Modulation::Bpsk ? 0 : SoftViterbi::kDelay - 1;
    const bool open = (squelchHistory_ >> lag) & 1u;
    const bool wasOpen = (squelchHistory_ >> (lag + 1)) & 1u;
    if (config_.squelch) {
        if (!open) return;
        if (!wasOpen) varicode_.Reset(); // a fresh start for the first character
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

double EnhancedReceiver::Frequency() const {
    return mixer_.Frequency() + loop_.OffsetHz();
}

double EnhancedReceiver::SnrDb() const {
    return quality_.SymbolSnrDb() + kSnrOffsetDb;
}

void EnhancedReceiver::Retune(double frequencyHz) {
    centre_ = frequencyHz;
    mixer_.SetFrequency(frequencyHz);
    discriminator_.Reset();
    loop_.Reset();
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
    squelch_.Reset();
    viterbi_.Reset();
    varicode_.Reset();
    previous_ = previousRotated_ = {};
    squelchHistory_ = 0;
    openSymbols_ = 0;
    characters_ = erasures_ = 0;
    Retune(config_.frequencyHz);
}

} // namespace vorka::enhanced
