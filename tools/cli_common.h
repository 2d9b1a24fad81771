// SPDX-License-Identifier: GPL-3.0-or-later
// What the tools share on the command line: exit statuses, error lines,
// numbers and the option parser, the alphabet, the device list and the
// shutdown signals.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rx/rate_plan.h"
#include "core/rx/varicode.h"
#include "core/station/startup.h"
#include "platform/waker.h"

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

// ---- the command line (CLI11) ----

// Sets a parser up the tools' way, before any option is added: the last of a
// repeated option counts, -h and --help show the help, and what the parser
// does not know is left for ParseCommandLine to report in the tools' words.
void SetUpParser(CLI::App& app);

// Parses the command line. Returns the exit status when the tool is done:
// 0 after the help (usage, or CLI11's own help when usage is null) or the
// version ("NAME VERSION"), 2 after
// one error line. A second positional argument is reported with the line
// extraPositional makes of it. Returns nothing when the tool goes on.
std::optional<int>
ParseCommandLine(CLI::App& app, int argc, char** argv, const char* usage,
                 const std::function<std::string(const std::string&)>& extraPositional);

// Checks and transforms for options. A failed check reads "--opt MESSAGE".
// A finite number above 0; unit is said after "a positive number".
CLI::Validator PositiveNumber(const std::string& unit);
// One of the names; the option's value becomes the number beside it.
CLI::Validator Choice(const std::vector<std::pair<std::string, int>>& choices);
// Anything but an empty value; message says what is needed.
CLI::Validator NotEmpty(const std::string& message);
// A device name: not empty, and a path after file:.
CLI::Validator DeviceName();

// The line that says the alphabet could not be loaded.
void SayAlphabetNotLoaded();

// How a tool starts its station: with the settings its command line gives
// (no settings file), the capture device left closed.
StartupOptions ToolStartup(const StoredSettings& settings, bool loadAlphabet = true);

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
