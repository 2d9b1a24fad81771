// SPDX-License-Identifier: GPL-3.0-or-later
// A synthetic band for the window's tests, made by the project's band
// generator in a file of its own (Qt's keywords and the generator's names
// do not mix in one file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorka::testing {

struct TrueSignal {
    double frequencyHz = 0.0;
    std::string call;
    std::string text;
};

struct TestBand {
    std::vector<int16_t> pcm; // 11025 Hz
    std::vector<TrueSignal> truth;
};

// Five signals well apart (520, 845, 1210, 1630, 2240 Hz), each sending
// "de CALL", all on within the first two seconds; made once.
const TestBand& FiveSignalBand();
// Twenty signals 300..2700 Hz at -3..+15 dB, 60 s, random starts (the
// project's standard busy band); made once.
const TestBand& BusyBand();

} // namespace vorka::testing
