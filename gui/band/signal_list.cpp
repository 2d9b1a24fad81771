// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/signal_list.h"

#include <algorithm>
#include <cmath>

namespace vorka::bandview {

const SignalEntry* SignalList::Near(double hz) const {
    const SignalEntry* best = nullptr;
    for (const SignalEntry& e : entries_) {
        const double d = std::fabs(e.frequencyHz - hz);
        if (d < kSameHz && (!best || d < std::fabs(best->frequencyHz - hz))) best = &e;
    }
    return best;
}

void SignalList::ApplyRecord(const band::BandRecord& record, double now) {
    // A running receiver's record goes to the entry on its signal; a new
    // transmission on the frequency of one that has ended takes its place
    // (its text is the new one's).
    const SignalEntry* near = Near(record.frequencyHz);
    SignalEntry* entry = near ? &entries_[static_cast<std::size_t>(near - entries_.data())]
                              : &entries_.emplace_back();
    entry->frequencyHz = record.frequencyHz;
    entry->snrDb = record.snrDb;
    entry->call = record.call.value_or(std::string());
    entry->text = record.text;
    entry->updated = now;
    entry->ended = !record.partial;
    std::sort(entries_.begin(), entries_.end(), [](const SignalEntry& a, const SignalEntry& b) {
        return a.frequencyHz < b.frequencyHz;
    });
}

void SignalList::ApplyFound(const std::vector<band::FoundSignal>& found) {
    for (SignalEntry& e : entries_) {
        if (e.ended) continue;
        for (const band::FoundSignal& s : found)
            if (std::fabs(s.frequencyHz - e.frequencyHz) < kSameHz) e.snrDb = s.snrDb;
    }
}

void SignalList::Expire(double now) {
    std::erase_if(entries_, [now](const SignalEntry& e) {
        return now - e.updated >= (e.ended ? kKeepEndedSeconds : kKeepSilentSeconds);
    });
}

} // namespace vorka::bandview
