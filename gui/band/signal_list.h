// SPDX-License-Identifier: GPL-3.0-or-later
// The signals of the band as the browser lists them: one entry per signal
// whose receiver has decoded text, sorted by frequency, with its SNR, call
// and text so far. Fed with the band decoder's records (partial ones as text
// arrives) and its found signals; an entry whose transmission has ended stays
// a while, then goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/band/record.h"
#include "core/band/signal_finder.h"

namespace vorka::bandview {

struct SignalEntry {
    double frequencyHz = 0.0;
    double snrDb = 0.0;
    std::string call;     // empty: not known
    std::string text;     // as decoded (Windows-1252 bytes)
    double updated = 0.0; // band seconds
    bool ended = false;   // its transmission is over
};

class SignalList {
  public:
    // A record this close to an entry is the same signal.
    static constexpr double kSameHz = 6.0;
    static constexpr double kKeepEndedSeconds = 60.0;
    static constexpr double kKeepSilentSeconds = 120.0;

    // now: seconds of band, as the decoder counts them.
    void ApplyRecord(const band::BandRecord& record, double now);
    // The latest analysis: the SNR of entries still on the air.
    void ApplyFound(const std::vector<band::FoundSignal>& found);
    // Drops ended entries after kKeepEndedSeconds, any after kKeepSilentSeconds unchanged.
    void Expire(double now);
    void Clear() { entries_.clear(); }

    const std::vector<SignalEntry>& Entries() const { return entries_; }
    // The entry nearest the frequency, within kSameHz.
    const SignalEntry* Near(double hz) const;

  private:
    std::vector<SignalEntry> entries_; // by frequency
};

} // namespace vorka::bandview
