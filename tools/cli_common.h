// What vorka-decode and vorka-encode share on the command line: exit
// statuses, error lines, numbers and options, the alphabet, the device list
// and the shutdown signals.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/waker.h"
#include "core/rx/rate_plan.h"
#include "core/rx/varicode.h"

namespace vorka::cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlphabet = 3;

// The tool's name, which starts its error lines; each tool defines it.
extern const char* const kToolName;

// One line on standard error: the tool's name, then text.
void ErrorLine(const std::string& text);

std::string FormatHz(double hz);

// The entire text as a finite, positive decimal number.
bool ParsePositive(std::string_view text, double& value);

// An option as given, --opt=VALUE or --opt: its name, and the value after
// '=' when there is one.
struct OptionArg {
    std::string name;
    std::optional<std::string> inlineValue;
};
OptionArg SplitOption(const std::string& arg);

// The option's value: the one after '=', or else the next argument (i then
// moves past it); false, with error set, when there is none.
bool OptionValue(const OptionArg& option, int argc, char** argv, int& i, std::string& value,
                 std::string& error);

// Loads alphabet.txt from where the data files are looked for; false when
// it is not found or cannot be loaded.
bool LoadAlphabet(Varicode& varicode);
// The line that says the alphabet could not be loaded.
void SayAlphabetNotLoaded();

// The most samples vorka-encode can write for text in mode (ModeBpsk,
// ModeQpsk, ModeCw) with this alphabet and rate plan: each character at its
// own number of symbols, the start and end of the transmission, every symbol
// at its longest. Decides before anything is written whether a WAV file will do.
uint64_t MaxTransmissionSamples(const Varicode& varicode, int mode, std::string_view text,
                                const RatePlan& plan);

// Lists the sound devices on standard output; the exit status.
int ListDevices();

// For the shutdown signal handlers, which keep them for the program's life:
// the stop request and the loop's waker (lock-free, so safe there).
extern std::atomic<bool> gStop;
extern std::atomic<const Waker*> gLoopWaker;
void WakeLoop() noexcept;

} // namespace vorka::cli
