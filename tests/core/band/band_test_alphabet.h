// SPDX-License-Identifier: GPL-3.0-or-later
// The alphabet the band tests' generator sends with, loaded once.
#pragma once

#include "band_signal.h"

namespace vorka::testsignal {

inline const Alphabet& TheAlphabet() {
    static const Alphabet alphabet = LoadAlphabet(VORKA_ALPHABET_TXT);
    return alphabet;
}

} // namespace vorka::testsignal
