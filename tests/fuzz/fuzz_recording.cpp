// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader of vorka-decode: any bytes as a sound file, read to the
// end, resampled when the chain could not take the file's rate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "core/rx/rate_plan.h"
#include "platform/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // In memory where there is a tmpfs: the file is rewritten for every input.
    static const std::string path =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
        "/vorka-fuzz-recording-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    std::string error;
    auto reader = vorka::RecordingReader::Open(path, 0.0, error);
    if (reader) {
        const double rate = reader->fileRate();
        if (!vorka::RatePlanAccepts(rate) && !reader->ResampleTo(vorka::kResampledRate, error))
            return 0;
        int16_t block[512];
        std::size_t total = 0;
        while (std::size_t n = reader->Read(block, 512)) {
            total += n;
            if (total > (1u << 22)) break; // bounded work per input
        }
    }
    return 0;
}
