// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli_common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/files/data_paths.h"
#include "core/files/settings.h"
#include "core/station/sound_card.h"
#include "core/station/startup.h"
#include "core/tx/modulator.h"
#include "platform/device_choice.h"
#include "platform/portaudio_devices.h"
#include "vorka_version.h"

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

void SetUpParser(CLI::App& app) {
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.allow_extras();
}

namespace {

// The option an argument names, when it is one the parser knows.
const CLI::Option* KnownOption(const CLI::App& app, const std::string& name) {
    return name.size() > 1 && name[0] == '-' ? app.get_option_no_throw(name) : nullptr;
}

bool TakesValue(const CLI::Option* option) {
    return option && option->get_expected_min() > 0;
}

// The arguments in the form CLI11 reads them, in reverse order as it wants.
// An option's value is the argument after it whatever it holds ("--freq -5",
// "-o --"), so it goes as --name=VALUE; an empty value goes as an argument of
// its own, which CLI11 keeps. Unknown options and flags given a value are
// errors here, in the order given, unless -h, --help or --version comes first
// (help or version is then set); "--" ends the options.
bool ArgumentsForParser(const CLI::App& app, int argc, char** argv, std::vector<std::string>& args,
                        bool& help, bool& version, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            args.push_back(arg);
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const CLI::Option* option = KnownOption(app, name);
        if (arg == "-h" || arg == "--help") {
            help = true;
            return true;
        }
        if (arg == "--version") {
            version = true;
            return true;
        }
        if (!option) {
            error = "unknown option '" + arg + "' (try --help)";
            return false;
        }
        if (!TakesValue(option)) {
            if (eq != std::string::npos) {
                error = "option " + name + " takes no value";
                return false;
            }
            args.push_back(arg);
            continue;
        }
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            args.push_back(arg); // CLI11 says it needs a value
            continue;
        }
        const std::string longName =
            option->get_lnames().empty() ? name : "--" + option->get_lnames().front();
        if (value.empty()) {
            args.push_back(longName);
            args.push_back(value);
        } else {
            args.push_back(longName + "=" + value);
        }
    }
    std::reverse(args.begin(), args.end());
    return true;
}

// A failed check as "--opt MESSAGE"; CLI11 writes "--opt: MESSAGE".
std::string CheckFailed(const CLI::ValidationError& e) {
    std::string text = e.what();
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos && colon > 0 && text[0] == '-') text.erase(colon, 1);
    return text;
}

// "--opt: 1 required TEXT missing" as the tools say it.
std::string MismatchText(const CLI::ArgumentMismatch& e) {
    const std::string text = e.what();
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos && text[0] == '-' &&
        text.find(" required ", colon) != std::string::npos)
        return "option " + text.substr(0, colon) + " needs a value (try --help)";
    return text + " (try --help)";
}

} // namespace

std::optional<int>
ParseCommandLine(CLI::App& app, int argc, char** argv, const char* usage,
                 const std::function<std::string(const std::string&)>& extraPositional) {
    std::vector<std::string> args;
    bool help = false;
    bool version = false;
    std::string error;
    if (!ArgumentsForParser(app, argc, argv, args, help, version, error)) {
        ErrorLine(error);
        return kExitUsage;
    }
    auto showHelp = [&] {
        std::fputs(usage ? usage : app.help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    };
    if (help) return showHelp();
    if (version) {
        std::printf("%s %s\n", kToolName, kVersion);
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        return showHelp();
    } catch (const CLI::ValidationError& e) {
        ErrorLine(CheckFailed(e));
        return kExitUsage;
    } catch (const CLI::ArgumentMismatch& e) {
        ErrorLine(MismatchText(e));
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n') c = ' ';
        ErrorLine(what + " (try --help)");
        return kExitUsage;
    }
    // What the parser left: options it does not know, and positional
    // arguments past the one taken ("--" ends the options).
    bool optionsEnded = false;
    std::optional<std::string> extra;
    for (const std::string& arg : app.remaining()) {
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            ErrorLine("unknown option '" + arg + "' (try --help)");
            return kExitUsage;
        }
        if (!extra) extra = arg;
    }
    if (extra) {
        ErrorLine(extraPositional(*extra));
        return kExitUsage;
    }
    return std::nullopt;
}

CLI::Validator PositiveNumber(const std::string& unit) {
    return CLI::Validator(
        [unit](std::string& text) -> std::string {
            double value = 0.0;
            if (ParsePositive(text, value)) return {};
            return "must be a positive number" + unit + ", not '" + text + "'";
        },
        "");
}

CLI::Validator Choice(const std::vector<std::pair<std::string, int>>& choices) {
    return CLI::Validator(
        [choices](std::string& text) -> std::string {
            for (const auto& [name, value] : choices)
                if (text == name) {
                    text = std::to_string(value);
                    return {};
                }
            std::string names;
            for (std::size_t i = 0; i < choices.size(); ++i)
                names += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
            return "must be " + names + ", not '" + text + "'";
        },
        "");
}

CLI::Validator NotEmpty(const std::string& message) {
    return CLI::Validator(
        [message](std::string& text) -> std::string { return text.empty() ? message : ""; }, "");
}

CLI::Validator DeviceName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty() || text == kFileDevicePrefix)
                return "needs a device name, or file: and a path";
            return {};
        },
        "");
}

void SayAlphabetNotLoaded() {
    std::fprintf(stderr, "%s\n", kAlphabetNotLoaded);
}

StartupOptions ToolStartup(const StoredSettings& settings, bool loadAlphabet) {
    StartupOptions options;
    options.settings = settings;
    options.loadAlphabet = loadAlphabet;
    options.openCapture = false;
    return options;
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
    std::vector<SoundDeviceInfo> devices;
    std::string error;
    if (!ListSoundDevices(devices, error)) {
        ErrorLine("cannot list the sound devices: " + error);
        return kExitFailure;
    }
    for (const SoundDeviceInfo& device : devices)
        std::printf("%s\n", DeviceLine(device).c_str());
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
}

std::atomic<bool> gStop{false};
std::atomic<const Waker*> gLoopWaker{nullptr};
void WakeLoop() noexcept {
    if (const Waker* w = gLoopWaker.load()) w->Wake();
}

} // namespace vorka::cli
