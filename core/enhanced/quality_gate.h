// SPDX-License-Identifier: GPL-3.0-or-later
// The enhanced receiver's quality and gate stage: the symbol SNR estimates,
// the squelch on them, and the gate that lets bits through to the character
// decoder once the squelch has been open for a moment. Bits leave the
// decisions some symbols after their own symbol, so the gate also judges,
// for a gate just opened, whether the two symbols a leaving bit compares
// carried the signal's energy, so the look back does not reach into the
// noise before a signal began.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "core/enhanced/quality.h"

namespace vorka::enhanced {

class QualityGate {
  public:
    // bitDelay: symbols from a bit's own symbol to its leaving the decisions.
    // bitDelay as above; points: 2 (BPSK) or 4 (QPSK).
    QualityGate(int bitDelay, int points);

    // First at each symbol: the estimates take it.
    void Measure(std::complex<double> symbol);
    // Then, with the phase loop's state for it: the squelch, the gate, and
    // whether the bit leaving now came from symbols that carried the signal.
    // rotated: the symbol with the loop's phase removed.
    void Judge(std::complex<double> symbol, std::complex<double> rotated, bool phaseLocked);

    // The quick estimate has filled its window: its figure means something.
    bool WarmedUp() const { return symbols_ >= kWarmUp; }
    // A signal shows in the quick estimate.
    bool SignalSeen() const;
    const QualityEstimator& Steady() const { return steady_; }
    const QualityEstimator& Quick() const { return quick_; }
    bool SquelchOpen() const { return squelch_.IsOpen(); }
    // Bits pass (the squelch has been open for the hold).
    bool Open() const { return gateOpen_; }
    // The gate was open at the symbol before.
    bool WasOpen() const { return gateWasOpen_; }
    // The symbols of the bit leaving now carried the signal's energy.
    bool Carried() const { return carried_; }
    // The lesser energy of the two symbols of the bit leaving now.
    double LeavingEnergy() const { return leavingEnergy_; }
    void Reset();

  private:
    static constexpr uint64_t kWarmUp = 16;
    int bitDelay_;
    int points_;
    QualityEstimator steady_; // for the figure shown and the soft decisions
    QualityEstimator quick_;  // opens the squelch fast on a locked signal
    Squelch squelch_;
    int openSymbols_ = 0; // since the squelch opened, up to the hold
    bool gateOpen_ = false;
    bool gateWasOpen_ = false;
    int sinceOpen_ = 0;               // symbols since the gate opened, up to bitDelay_
    std::array<double, 64> energy_{}; // |symbol|^2 of the latest symbols
    uint64_t symbols_ = 0;
    bool carried_ = false;
    double leavingEnergy_ = 0.0;
    int differentialAbove_ = 0; // symbols the steady symbol-to-symbol figure stood high, capped
    int unseen_ = 1 << 20;      // symbols since the quick estimate last saw a signal, capped
};

// Bits through a fade. When the gate shuts on a signal it was passing, the
// bits meanwhile wait here; if it opens again within the limit they go on in
// order, as if it had stayed open (the signal was only faded), and if not
// they are dropped (the signal had ended, and what follows is noise or a
// neighbour's leak).
class FadeBridge {
  public:
    static constexpr std::size_t kLimit = 96; // bits, about three seconds

    struct Held {
        int bit = 0;
        double reliability = 0.0;
    };
    bool Holding() const { return holding_; }
    // The gate has shut on a signal: bits wait from now.
    void Start();
    // A bit while the gate is shut. False once the limit has run out: the
    // bits are dropped and the bridge ends.
    bool Hold(int bit, double reliability);
    // The gate is open again: each waiting bit, oldest first, to f.
    template <class F> void Release(F&& f) {
        for (std::size_t i = 0; i < count_; ++i)
            f(held_[i].bit, held_[i].reliability);
        Drop();
    }
    void Drop();

  private:
    std::array<Held, kLimit> held_{};
    std::size_t count_ = 0;
    bool holding_ = false;
};

// The latest bits a shut gate did not pass, with the lesser energy of each
// one's two symbols. When the gate opens on a signal, the newest of them
// whose symbols all carried the signal's energy go first: the signal's start
// that came before the squelch was sure of it.
class PreRoll {
  public:
    static constexpr std::size_t kSize = 64; // bits, two seconds

    void Add(int bit, double reliability, double energy);
    // Oldest first, the newest run of bits whose energy is at least floor.
    template <class F> void Release(double floor, F&& f) {
        std::size_t run = 0;
        while (run < count_ && held_[(next_ + kSize - 1 - run) % kSize].energy >= floor)
            ++run;
        for (std::size_t i = run; i > 0; --i) {
            const Held& h = held_[(next_ + kSize - i) % kSize];
            f(h.bit, h.reliability);
        }
        Clear();
    }
    void Clear() { count_ = 0; }

  private:
    struct Held {
        int bit = 0;
        double reliability = 0.0;
        double energy = 0.0;
    };
    std::array<Held, kSize> held_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

} // namespace vorka::enhanced
