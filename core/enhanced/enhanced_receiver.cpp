// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/enhanced/enhanced_receiver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/rx/varicode.h"

namespace vorka::enhanced {

namespace {

// Loop settings.
// The phase loop pulls in and learns a drift at the wide bandwidth and then
// narrows: at 2 Hz QPSK loses lock now and then below -10 dB; 1 Hz alone
// cannot pull in on a drifting carrier (a second-order loop's standing error
// at 1 Hz/s is 100 degrees there).
constexpr double kPhaseLoopBandwidthHz = 2.0;
constexpr double kPhaseLoopNarrowHz = 1.0;
// Cost of a quarter-turn phase slip in the Viterbi decoder (unit-amplitude
// metric): about three symbols' worth. Measured on ten seeds, QPSK -11.5 dB:
// 3.46% without slips, 1.72% at 2 to 4, 1.85% at 8.
constexpr double kSlipPenalty = 3.0;
// SNR in 2500 Hz from Es/N0 at the symbol instants: the bandwidth ratio
// 2500 / 31.25. The pulse's energy loss and the equaliser's noise gain about
// cancel against the text's average power: on the reference generator's
// signals the mean estimate is within 0.3 dB of the SNR from 0 to -14 dB.
constexpr double kSnrOffsetDb = -19.03;
// Bits the gate passes before a shutting is taken for a fade (two seconds).
constexpr int kBridgedAfterBits = 64;

// The guard acts once the carrier has stood still for a second, and only on
// the strongest line it sees: the product of this signal and a neighbour's
// makes a line half way between them, and a neighbour's envelope lines
// beside its own.
constexpr int kGuardLooks = 8;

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

AcquisitionConfig AcquisitionFor(const EnhancedConfig& c, double rateHz, double samplesPerSymbol) {
    AcquisitionConfig a;
    a.points = Points(c.mode);
    a.rateHz = rateHz;
    a.samplesPerSymbol = samplesPerSymbol;
    a.afc = c.afc;
    a.pullRangeHz = c.pullRangeHz;
    a.centreHz = c.frequencyHz;
    a.bitDelay = Decisions::kBitDelay;
    return a;
}

} // namespace

EnhancedReceiver::EnhancedReceiver(const EnhancedConfig& config, const Varicode& alphabet,
                                   Sink sink)
    : config_(Checked(config)), sink_(std::move(sink)),
      mixer_(config_.sampleRate, config_.frequencyHz),
      samplesPerSymbol_(mixer_.OutputRate() / kBaudRate),
      symbolFilter_(SymbolFilterTaps(samplesPerSymbol_)), timing_(samplesPerSymbol_),
      acquisition_(AcquisitionFor(config_, mixer_.OutputRate(), samplesPerSymbol_)),
      guard_(Points(config_.mode), mixer_.OutputRate(),
             LockGuardReach{0.0, kBaudRate, kGuardLooks, true}),
      // The loop may take up to three quarters of the distance to its false locks.
      loop_(Points(config_.mode), kPhaseLoopBandwidthHz, kPhaseLoopNarrowHz,
            0.75 * kBaudRate / (2.0 * Points(config_.mode))),
      quality_(Decisions::kBitDelay, Points(config_.mode)),
      decisions_(config_.mode == Modulation::Qpsk, config_.invertedQpsk, kSlipPenalty),
      varicode_(alphabet, config_.mode == Modulation::Bpsk ? config_.erasureThreshold : 0.0) {}

void EnhancedReceiver::Execute(const int16_t* samples, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (mixer_.Execute(samples[i])) Baseband(mixer_.Output());
}

void EnhancedReceiver::Baseband(Complex x) {
    // The receiver's own acquisition reaches carriers within its pull range;
    // the guard serves one a symbol rate from the tuning, where the receiver
    // hears a signal but no carrier of its own.
    if (config_.afc && config_.lockGuard)
        if (const auto carrier =
                guard_.Execute(x, mixer_.Frequency(), Frequency(), acquisition_.CentreHz()))
            if (quality_.SignalSeen()) Retune(*carrier);
    const Complex filtered = symbolFilter_.Execute(x);
    acquisition_.Baseband(x, filtered, mixer_.Frequency());
    if (timing_.Execute(filtered)) Symbol(timing_.Symbol());
}

void EnhancedReceiver::Symbol(Complex y) {
    quality_.Measure(y);
    const bool seen = quality_.SignalSeen();
    const PhaseLoop::Result r = loop_.Execute(y, acquisition_.Aid(quality_));
    const bool locked = loop_.Locked();
    // Bits pass once the squelch has been open for a moment (the first
    // estimates on a fresh signal are rough). Bits leave Decisions::kBitDelay
    // symbols after their symbol, so an opening squelch also lets through the
    // second before it was sure, and the start of a weak signal is not lost;
    // but not bits of symbols taken while the carrier was still being pulled
    // in from beyond a false lock's distance: those are garbage.
    quality_.Judge(y, r.rotated, locked);
    acquisition_.Read(locked, mixer_.Frequency());
    if (config_.afc)
        mixer_.SetFrequency(
            acquisition_.Steer(loop_, mixer_.Frequency(), locked, seen, quality_.SquelchOpen()));

    // Scales for the soft decisions; floors keep silence (all zero input) finite.
    constexpr double kFloor = 1e-20;
    const QualityEstimator& q = quality_.Steady();
    const double signal = std::max({q.SignalPower(), 0.1 * q.TotalPower(), kFloor});
    const double noise = std::max(q.NoisePower(), kFloor);
    if (const auto bit = decisions_.Execute(y, r.rotated, locked, signal, noise))
        Deliver(bit->bit, bit->reliability, acquisition_.Trusted(),
                acquisition_.Trusted() && quality_.Carried());
}

void EnhancedReceiver::Deliver(int bit, double reliability, bool acquired, bool trusted) {
    if (config_.squelch) {
        if (quality_.Open() && trusted) {
            // Open again after a fade: the bits it held go first, the text
            // runs on. A fresh start otherwise, at the next separator.
            if (bridge_.Holding()) {
                bridge_.Release([this](int b, double r) { Decode(b, r); });
            } else if (!delivering_) {
                varicode_.Resync();
                passed_ = 0;
                // A symbol of the signal, not of the noise before it: a tenth
                // of the signal's power, and well above the noise's.
                const QualityEstimator& q = quality_.Steady();
                preRoll_.Release(std::max(0.1 * q.SignalPower(), 3.0 * q.NoisePower()),
                                 [this](int b, double r) { Decode(b, r); });
            }
            delivering_ = true;
            passed_ = std::min(passed_ + 1, kBridgedAfterBits);
        } else {
            // Only a gate that passed a signal for a while bridges its
            // shutting: a short opening on noise or a leak does not.
            if (delivering_ && acquired && passed_ >= kBridgedAfterBits) bridge_.Start();
            delivering_ = false;
            if (!acquired || !bridge_.Hold(bit, reliability)) bridge_.Drop();
            if (acquired && !bridge_.Holding())
                preRoll_.Add(bit, reliability, quality_.LeavingEnergy());
            else
                preRoll_.Clear();
            return;
        }
    }
    Decode(bit, reliability);
}

void EnhancedReceiver::Decode(int bit, double reliability) {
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
    return quality_.Steady().SymbolSnrDb() + kSnrOffsetDb;
}

void EnhancedReceiver::Retune(double frequencyHz) {
    mixer_.SetFrequency(frequencyHz);
    acquisition_.Retune(frequencyHz);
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
    timing_.Reset();
    quality_.Reset();
    decisions_.Reset();
    varicode_.Reset();
    bridge_.Drop();
    preRoll_.Clear();
    delivering_ = false;
    passed_ = 0;
    characters_ = erasures_ = 0;
    acquisition_.Reset();
    guard_.Reset();
    Retune(config_.frequencyHz);
}

} // namespace vorka::enhanced
