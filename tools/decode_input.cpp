#include "tools/decode_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/rx/rate_plan.h"
#include "platform/shutdown_signals.h"
#include "tools/cli_common.h"

namespace vorka::cli {

std::optional<ChainRecording> OpenForChain(const std::string& input, std::optional<double> rate,
                                           int& exitStatus) {
    std::string error;
    std::optional<RecordingReader> reader = RecordingReader::Open(input, rate.value_or(0.0), error);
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
    if (resample) sampleRate = trueRate * kResampledRate / fileRate;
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

bool StartResampling(ChainRecording& recording, const std::string& input, int& exitStatus) {
    std::string error;
    if (!recording.resample || recording.reader.ResampleTo(kResampledRate, error)) return true;
    ErrorLine(error);
    // Raw samples have the rate --rate gave them.
    exitStatus = input == "-" ? kExitUsage : kExitFailure;
    return false;
}

bool LiveRateAccepted(double rate) {
    if (RatePlanAccepts(rate)) return true;
    ErrorLine("--rate: the receive chain cannot run at " + FormatHz(rate) + " Hz (it runs at " +
              FormatHz(kMinSampleRate) + " to " + FormatHz(kMaxSampleRate) + " Hz)");
    return false;
}

bool WriteOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue; // a stop signal: the line goes out whole
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int StoppedBySignal() {
    const int sig = ShutdownSignal();
    const char* name = sigabbrev_np(sig);
    ErrorLine(std::string("interrupted by SIG") + (name ? name : "?") +
              ": the output ends where the decode stopped");
    return 128 + sig;
}

void ErrorLineHost::ShowMessage(MessageKind kind, const std::string& text) {
    HeadlessHost::ShowMessage(kind, text);
    ErrorLine(text);
}

} // namespace vorka::cli
