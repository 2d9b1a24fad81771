#include "tools/cli_common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/files/data_paths.h"
#include "core/files/settings.h"
#include "platform/portaudio_devices.h"
#include "core/station/sound_card.h"
#include "core/tx/modulator.h"

namespace vorka::cli {

void ErrorLine(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kToolName, text.c_str());
}

std::string FormatHz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", hz);
    return text;
}

bool ParsePositive(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return !text.empty() && ec == std::errc() && end == last && std::isfinite(value) && value > 0.0;
}

OptionArg SplitOption(const std::string& arg) {
    const std::size_t eq = arg.find('=');
    OptionArg option{arg.substr(0, eq), std::nullopt};
    if (eq != std::string::npos) option.inlineValue = arg.substr(eq + 1);
    return option;
}

bool OptionValue(const OptionArg& option, int argc, char** argv, int& i, std::string& value,
                 std::string& error) {
    if (option.inlineValue) {
        value = *option.inlineValue;
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        error = "option " + option.name + " needs a value (try --help)";
        return false;
    }
    return true;
}

bool LoadAlphabet(Varicode& varicode) {
    const auto alphabet = FindDataFile("alphabet.txt");
    return alphabet && varicode.LoadAlphabet(alphabet->string());
}

void SayAlphabetNotLoaded() {
    std::fputs("Cannot load ALPHABET.TXT file\n", stderr);
}

uint64_t MaxTransmissionSamples(const Varicode& varicode, int mode, std::string_view text,
                                const RatePlan& plan) {
    // Preamble (37), postamble (37), the tail (9) and its end, or Send CW's
    // key-up silence and tail, with room to spare.
    uint64_t symbols = 100;
    for (const char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        if (mode != ModeCw) {
            // As the modulator sends it: the word's bits below its top one, at least one.
            unsigned w = varicode.VaricodeEnc[c];
            do {
                ++symbols;
                w >>= 1;
            } while (w >= 2);
            continue;
        }
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
        if (c < 0x20 || c > 0x5D) continue;
        // A dash is 6 symbols, a dot or the end 2, each followed by 2 of silence.
        for (unsigned m = MorseTable[c - 0x20u]; m != 0; m = (m << 1) & 0xFFu)
            symbols += (m >= 0x81 ? 6 : 2) + 2;
    }
    // A symbol ends when the symbol clock wraps, and never passes one block.
    uint64_t perSymbol = kPlaybackBlockSamples;
    if (plan.TxSymbolInc > 0)
        perSymbol = std::min<uint64_t>(perSymbol, (uint64_t{1} << 32) / plan.TxSymbolInc + 1);
    return symbols * perSymbol;
}

int ListDevices() {
    std::vector<std::string> lines;
    std::string error;
    if (!ListSoundDevices(lines, error)) {
        ErrorLine("cannot list the sound devices: " + error);
        return kExitFailure;
    }
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

std::atomic<bool> gStop{false};
std::atomic<const Waker*> gLoopWaker{nullptr};
void WakeLoop() noexcept {
    if (const Waker* w = gLoopWaker.load()) w->Wake();
}

} // namespace vorka::cli
