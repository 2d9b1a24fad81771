#include "tools/cli_common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "app/data_paths.h"
#include "audio/portaudio_devices.h"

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
