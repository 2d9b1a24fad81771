// SPDX-License-Identifier: GPL-3.0-or-later
// How much of a signal's text so far the receive text still lacks when the
// main receiver has been copying that signal already: the end of that text
// is then on the screen as it came in, and is not shown twice.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorka::bandview {

// The newest characters of live that the end of history repeats are looked
// for; the two may each run a few characters ahead of the other (the band
// decoder and the main receiver decode apart), up to this many.
inline constexpr std::size_t kHistorySlack = 24;
// Fewer matching characters than this are taken for chance.
inline constexpr std::size_t kHistoryMinOverlap = 6;

// history: the signal's text so far, as the band decoder has it; live: the
// newest characters the main receiver showed, oldest first. Both are
// compared without spaces, line ends and control codes (the receive text
// wraps lines and drops a space at a wrap). Returns the length of the head
// of history that live does not hold: history.size() when live holds none
// of it, 0 when it holds all of it.
std::size_t UnshownHistoryLength(std::string_view history, std::string_view live);

} // namespace vorka::bandview
