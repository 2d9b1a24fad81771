// vorka-decode --all --waterfall OUT.png: the whole input's band waterfall
// as a PNG, drawn by the window's own band picture code on Qt's offscreen
// platform: time downwards, the frequency scale, a label with frequency and
// callsign at the start of each record.
#pragma once

#include <memory>
#include <string>

#include "core/band/band_decoder.h"
#include "core/band/record.h"

class QByteArray;

namespace vorka::cli {

class BandPictureFile {
  public:
    // lowHz..highHz: the range drawn.
    BandPictureFile(std::string path, double lowHz, double highHz);
    ~BandPictureFile();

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

  private:
    bool WriteBytes(const QByteArray& bytes, std::string& error) const;
    void RemoveFile() const;

    struct Data;
    std::string path_;
    std::unique_ptr<Data> data_;
};

} // namespace vorka::cli
