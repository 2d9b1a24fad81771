// SPDX-License-Identifier: GPL-3.0-or-later
// Test signals through the enhanced receiver: the project's reference
// generator for the signal, plus a frequency drift the generator does not
// offer, and character error counting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/enhanced/enhanced_receiver.h"
#include "core/rx/varicode.h"
#include "psk_signal.h"

namespace vorka::enhanced::test {

// alphabet.txt, loaded once, in both the receiver's and the generator's form.
const Varicode& ReceiverAlphabet();
const testsignal::Alphabet& GeneratorAlphabet();

struct Channel {
    testsignal::Mode mode = testsignal::Mode::Bpsk;
    bool inverted = false;
    double frequencyHz = 1000.0;
    int sampleRate = 8000;
    double snrDb = 99.0; // in 2500 Hz; 99 = clean
    double driftHzPerS =
        0.0; // carrier moves at this rate from the start of the text... of the file
    double clockPpm = 0.0;
    uint64_t seed = 1;
    int preambleSymbols = 64; // reversals before the text
};

struct Recording {
    std::vector<int16_t> samples;
    std::size_t textEnd = 0; // first sample after the text's symbols
};

// The recording the channel describes, as capture samples.
Recording Record(std::string_view text, const Channel& channel);

struct Decoded {
    std::string text;
    double frequencyHz = 0.0;
    uint64_t erasures = 0;
    // The receiver's state when the text has been sent (the postamble follows).
    double snrDb = 0.0;
    bool squelchOpen = false;
};

Decoded Decode(const Recording& recording, const EnhancedConfig& config);

// Receiver settings that match the channel (start on the carrier unless moved).
EnhancedConfig ConfigFor(const Channel& channel);

std::size_t Levenshtein(std::string_view a, std::string_view b);

// Plain-language QSO paragraphs, about 700 characters in all.
const std::vector<std::string>& QsoTexts();

} // namespace vorka::enhanced::test
