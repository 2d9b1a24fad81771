// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/decode_input.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "core/rx/rate_plan.h"
#include "platform/shutdown_signals.h"
#include "tools/cli_common.h"

namespace vorka::cli {

// Finds the rate at which a recording can go through the receive chain, and holds the checks, time
// parsing and output calls that decoding one signal and decoding the band share. OpenForChain
// opens the input and settles the rate without converting anything; the ChainRecording it returns
// goes to StartResampling before the first sample is read. Both print their own error line and set
// the exit status, so a caller only returns it. WriteOutput and ParseUtc print nothing and leave
// the message to the caller.
std::optional<ChainRecording> OpenForChain(const std::string& input, std::optional<double> rate,
                                           int& exitStatus) {
    std::string error;
    bool needsRate = false;
    std::optional<RecordingReader> reader =
        RecordingReader::Open(input, rate.value_or(0.0), error, &needsRate);
    // Tested ahead of the empty reader, because this case has its own message and counts as a
    // usage error, not a failed read.
    if (needsRate) {
        ErrorLine("standard input (-) holds no sound file header: raw samples need --rate");
        exitStatus = kExitUsage;
        return std::nullopt;
    }
    if (!reader) {
        ErrorLine(error);
        exitStatus = kExitFailure;
        return std::nullopt;
    }

    // The chain takes the samples as they are when it can run at the true
    // rate; otherwise they are resampled to 11025 Hz, which scales the true
    // rate by the same factor.
    const double fileRate = reader->fileRate();
    const double trueRate = rate.value_or(fileRate);
    double sampleRate = trueRate;
    const bool resample = !RatePlanAccepts(trueRate);
    // A 48000 Hz file given --rate 48010 comes out as 48010 * 11025 / 48000, about 11027.3 Hz: the
    // samples are converted by the nominal ratio and the calibration survives in the chain's rate.
    if (resample) sampleRate = trueRate * kResampledRate / fileRate;
    // The scaled rate can still be refused: --rate 100 on a 48000 Hz file gives about 23 Hz.
    if (!RatePlanAccepts(sampleRate)) {
        std::string why = "the receive chain cannot run at " + FormatHz(sampleRate) + " Hz";
        if (resample)
            why += " (the file's " + FormatHz(fileRate) + " Hz resampled to " +
                   FormatHz(kResampledRate) + " Hz, at a true rate of " + FormatHz(trueRate) +
                   " Hz)";
        ErrorLine(rate ? why + "; check --rate" : why);
        exitStatus = rate ? kExitUsage : kExitFailure;
        return std::nullopt;
    }
    return ChainRecording{std::move(*reader), sampleRate, resample};
}

bool StartResampling(ChainRecording& recording, int& exitStatus) {
    std::string error;
    if (!recording.resample || recording.reader.ResampleTo(kResampledRate, error)) return true;
    ErrorLine(error);
    // Raw samples have the rate --rate gave them; a file's is in its header.
    exitStatus = recording.reader.raw() ? kExitUsage : kExitFailure;
    return false;
}

bool LiveRateAccepted(double rate) {
    if (RatePlanAccepts(rate)) return true;
    ErrorLine("--rate: the receive chain cannot run at " + FormatHz(rate) + " Hz (it runs at " +
              FormatHz(kMinSampleRate) + " to " + FormatHz(kMaxSampleRate) + " Hz)");
    return false;
}

namespace {

// count decimal digits at text[at]; false when they are not all digits.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // ParseUtc relies on this test for the zone, where the text may end before the offset's
    // digits.
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

bool ParseUtc(std::string_view text, double& unixSeconds) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The length test stands before the single-character lookups, so none of them reads past the
    // end of a short text.
    if (!Digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, mo) ||
        text[7] != '-' || !Digits(text, 8, 2, d) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !Digits(text, 11, 2, h) ||
        text[13] != ':' || !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, sec))
        return false;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // ok() refuses days the calendar lacks, such as 30 February; a leap second written as 60 is
    // refused too.
    if (!date.ok() || h > 23 || mi > 59 || sec > 59) return false;
    std::size_t at = 19;
    double fraction = 0.0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t from = at;
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == from + 1) return false;
        // The dot is part of what is converted, so ".25" gives 0.25 directly.
        std::from_chars(text.data() + from, text.data() + at, fraction);
    }
    int offsetMinutes = 0;
    if (at < text.size()) {
        const char zone = text[at];
        if (zone == 'Z' || zone == 'z') {
            ++at;
        } else if (zone == '+' || zone == '-') {
            int oh = 0, om = 0;
            // The colon may be left out: +01:00 and +0100 both mean 60 minutes.
            const bool colon = at + 3 < text.size() && text[at + 3] == ':';
            if (!Digits(text, at + 1, 2, oh) || !Digits(text, at + (colon ? 4 : 3), 2, om) ||
                oh > 23 || om > 59)
                return false;
            offsetMinutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
            at += colon ? 6 : 5;
        } else {
            return false;
        }
    }
    if (at != text.size()) return false;
    // Local time is ahead of UTC by the offset, so it is subtracted: 13:45:00+01:00 becomes
    // 12:45:00 UTC.
    const auto whole =
        sys_days(date) + hours(h) + minutes(mi) + seconds(sec) - minutes(offsetMinutes);
    unixSeconds = static_cast<double>(whole.time_since_epoch().count()) + fraction;
    return true;
}

bool WriteOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue; // a stop signal: the line goes out whole
        if (n <= 0) return false;
        // A pipe may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int StoppedBySignal() {
    const int sig = ShutdownSignal();
    // The abbreviation comes without its SIG prefix, and is null for a number that has no name.
    const char* name = sigabbrev_np(sig);
    ErrorLine(std::string("interrupted by SIG") + (name ? name : "?") +
              ": the output ends where the decode stopped");
    // SIGINT, signal 2, gives 130; SIGTERM, signal 15, gives 143.
    return 128 + sig;
}

void ErrorLineHost::ShowMessage(MessageKind kind, const std::string& text) {
    // The messages count that RunLive reads at its end belongs to the base class, so the base
    // version is called as well as printing.
    HeadlessHost::ShowMessage(kind, text);
    ErrorLine(text);
}

} // namespace vorka::cli
