// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/history_overlap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vorka::bandview {

namespace {

bool Counts(char c) {
    return static_cast<unsigned char>(c) > ' ';
}

} // namespace

std::size_t UnshownHistoryLength(std::string_view history, std::string_view live) {
    std::string h, l;
    std::vector<std::size_t> at; // where each character of h stands in history
    for (std::size_t i = 0; i < history.size(); ++i)
        if (Counts(history[i])) {
            h.push_back(history[i]);
            at.push_back(i);
        }
    for (char c : live)
        if (Counts(c)) l.push_back(c);

    // The longest run of live's newest characters (all but the last d of
    // them) that history holds, ending no more than kHistorySlack characters
    // before its own end. Found by halving: a run that matches stays a match
    // with its oldest character left off, one place further on.
    std::size_t best = 0;
    std::size_t bestAt = 0;
    for (std::size_t d = 0; d <= kHistorySlack && d < l.size(); ++d) {
        const std::string_view tail(l.data(), l.size() - d);
        auto find = [&](std::size_t n) -> std::ptrdiff_t {
            if (n > tail.size() || n > h.size()) return -1;
            const std::string_view run = tail.substr(tail.size() - n);
            const std::size_t last = h.size() - n;
            const std::size_t first = last > kHistorySlack ? last - kHistorySlack : 0;
            for (std::size_t p = last + 1; p-- > first;)
                if (std::string_view(h).substr(p, n) == run) return static_cast<std::ptrdiff_t>(p);
            return -1;
        };
        std::size_t lo = kHistoryMinOverlap, hi = std::min(tail.size(), h.size());
        if (lo > hi || find(lo) < 0) continue;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo + 1) / 2;
            if (find(mid) >= 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo > best) {
            best = lo;
            bestAt = static_cast<std::size_t>(find(lo));
        }
    }
    if (best == 0) return history.size();
    return at[bestAt];
}

} // namespace vorka::bandview
