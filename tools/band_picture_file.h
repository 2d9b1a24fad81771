// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-decode --all --waterfall OUT.png: the whole input's band waterfall
// as a PNG, drawn by the window's own band picture code on Qt's offscreen
// platform: time downwards, the frequency scale, a label with frequency and
// callsign at the start of each record.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/band/band_decoder.h"
#include "core/band/record.h"

class QByteArray;

namespace vorka::cli {

class BandPictureFile {
  public:
    // lowHz..highHz: the range drawn. path "-" is standard output.
    BandPictureFile(std::string path, double lowHz, double highHz);
    ~BandPictureFile();

    // The most rows a picture has unless told otherwise.
    static constexpr int kDefaultMaxRows = 16384;
    static constexpr int kMinMaxRows = 10;

    // Rows a second (from then on the spectra of each row's time are
    // averaged into it); none, or more than the spectra come at: one row
    // per spectrum.
    void SetRowsPerSecond(std::optional<double> rowsPerSecond);
    // The most rows (at least kMinMaxRows): when they are reached, pairs of
    // rows are averaged into one and each row stands for twice the time, so
    // a long recording makes a picture between half this and this tall.
    void SetMaxRows(int maxRows);
    // The UTC of the input's start (seconds since 1970): the time axis then
    // reads the time of day.
    void SetUtcOfStart(std::optional<double> unixSeconds);
    // Keeps each spectrum the decoder makes from now on.
    void Attach(band::BandDecoder& decoder);
    // A whole record: a label at its start.
    void Record(const band::BandRecord& record);
    // Checks that the file can be written, so that a path that cannot be is
    // known before the input is decoded; nothing is left in its place (an
    // older file stays as it was). false with error set.
    bool Create(std::string& error) const;
    // Draws and writes the picture; false with error set when it cannot, and
    // then the file begun is removed.
    bool Write(std::string& error) const;
    // The picture goes to standard output (path "-"), so nothing else may.
    bool ToStandardOutput() const { return path_ == "-"; }

  private:
    bool WriteBytes(const QByteArray& bytes, std::string& error) const;
    void RemoveFile() const;

    struct Data;
    std::string path_;
    std::unique_ptr<Data> data_;
};

} // namespace vorka::cli
