// SPDX-License-Identifier: GPL-3.0-or-later
// PortAudio prints its internal failures on standard error ("Expression
// '...' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: N"), several for
// one failure, from its own threads; it offers no hook to take them. The
// failure itself comes back as an error, which the program reports in its
// own words, so these lines are kept off standard error.
#pragma once

#include <string_view>

namespace vorka {

// Whether a line of standard error is one of those.
bool IsSoundLibraryLine(std::string_view line);

// From now on, standard error (the C stream every library writes through)
// drops those lines and passes everything else on unchanged, unbuffered, to
// the descriptor it wrote to. Once is enough; later calls do nothing.
void DropSoundLibraryLines();

} // namespace vorka
