// SPDX-License-Identifier: GPL-3.0-or-later
// Runs reference recordings through the real vorka-decode binary.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "psk_signal.h"

namespace vorka::e2e {

// A fresh directory under the system temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct DecodeResult {
    int exitStatus = -1; // -1 when the decoder did not exit normally
    std::string output;  // its standard output
};

// Runs the decoder binary with the arguments; its standard error passes through.
DecodeResult RunDecoder(const std::string& program, const std::vector<std::string>& args);

// Runs any program with the arguments and its standard input read from the
// file stdinPath (inherited when empty); standard output is captured,
// standard error passes through.
DecodeResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                        const std::filesystem::path& stdinPath = {});

// Writes the text as a recording (into dir, named name.wav) and decodes it.
DecodeResult GenerateAndDecode(const std::string& decoder, const testsignal::Alphabet& alphabet,
                               std::string_view text, const testsignal::SignalOptions& signal,
                               const std::vector<std::string>& decoderArgs,
                               const std::filesystem::path& dir, const std::string& name);

// What the receive log holds for text sent cleanly: LF dropped, CR as CR LF.
std::string ReceiveLog(std::string_view sent);

// Edit distance in bytes (insertions, deletions, substitutions).
std::size_t Levenshtein(std::string_view a, std::string_view b);

// Plain-language paragraphs, each well under a minute on the air, for error-rate runs.
const std::vector<std::string>& ErrorRateTexts();

} // namespace vorka::e2e
