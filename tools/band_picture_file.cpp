// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/band_picture_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/band/band_picture.h"
#include "platform/file_io.h"
#include "platform/unfinished_file.h"
#include "tools/decode_input.h"

namespace vorka::cli {

namespace {

// The power of each level a row keeps, for averaging rows.
const std::array<float, 256>& LevelPower() {
    static const std::array<float, 256> power = [] {
        std::array<float, 256> p{};
        for (int l = 0; l < 256; ++l)
            p[static_cast<std::size_t>(l)] = static_cast<float>(
                std::pow(10.0, bandview::LevelDb(static_cast<uint8_t>(l)) / 10.0));
        return p;
    }();
    return power;
}

} // namespace

struct BandPictureFile::Data {
    double lowHz = 0.0;
    double highHz = 3000.0;
    std::optional<double> rowsPerSecond;
    std::optional<double> utcOfStart;
    std::size_t maxRows = kDefaultMaxRows; // even, so that rows pair up
    double binHz = 0.0;
    double secondsPerSpectrum = 0.0;
    double firstSpectrumSeconds = 0.0; // the middle of the first spectrum's samples
    long long spectra = 0;             // spectra seen
    double spectraPerRow = 1.0;
    long long row = 0;       // the row being averaged
    std::vector<double> sum; // its spectra's power, summed
    int summed = 0;
    std::deque<bandview::SpectrumRow> rows;
    std::vector<bandview::PictureSignal> marks;

    void AddRow(std::span<const float> power) {
        const double* previous = rows.empty() ? nullptr : &rows.back().noiseDb;
        rows.push_back(bandview::MakeRow(power, previous));
        if (rows.size() >= maxRows) Halve();
    }

    // Each pair of rows averaged into one; a row stands for twice the time.
    void Halve() {
        const auto& p = LevelPower();
        std::deque<bandview::SpectrumRow> halved;
        std::vector<float> power;
        for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
            const auto& a = rows[i].level;
            const auto& b = rows[i + 1].level;
            power.assign(a.size(), 0.0f);
            for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
                power[k] = (p[a[k]] + p[b[k]]) / 2.0f;
            const double* previous = halved.empty() ? nullptr : &halved.back().noiseDb;
            halved.push_back(bandview::MakeRow(power, previous));
        }
        rows.swap(halved);
        spectraPerRow *= 2.0;
    }

    void FinishRow() {
        if (summed == 0) return;
        std::vector<float> power(sum.size());
        for (std::size_t k = 0; k < sum.size(); ++k)
            power[k] = static_cast<float>(sum[k] / summed);
        sum.assign(sum.size(), 0.0);
        summed = 0;
        AddRow(power);
    }

    void Add(std::span<const float> power) {
        // A spectrum belongs to the row its middle falls in; every row gets
        // at least one, as a row is never shorter than a spectrum's hop.
        const auto j = static_cast<double>(spectra++);
        auto rowOf = [&] { return static_cast<long long>(std::floor((j + 0.5) / spectraPerRow)); };
        if (summed > 0 && rowOf() != row) FinishRow();
        row = rowOf(); // after a halving, in the halved rows
        if (sum.size() != power.size()) sum.assign(power.size(), 0.0);
        for (std::size_t k = 0; k < power.size(); ++k)
            sum[k] += static_cast<double>(power[k]);
        ++summed;
    }
};

BandPictureFile::BandPictureFile(std::string path, double lowHz, double highHz)
    : path_(std::move(path)), data_(std::make_unique<Data>()) {
    data_->lowHz = lowHz;
    data_->highHz = highHz;
}

// Defined here, where Data is complete, because unique_ptr needs the full type to delete it.
BandPictureFile::~BandPictureFile() = default;

void BandPictureFile::SetRowsPerSecond(std::optional<double> rowsPerSecond) {
    data_->rowsPerSecond = rowsPerSecond;
}

void BandPictureFile::SetMaxRows(int maxRows) {
    data_->maxRows = static_cast<std::size_t>(std::max(maxRows, kMinMaxRows) / 2 * 2);
}

void BandPictureFile::SetUtcOfStart(std::optional<double> unixSeconds) {
    data_->utcOfStart = unixSeconds;
}

void BandPictureFile::Attach(band::BandDecoder& decoder) {
    Data* d = data_.get();
    decoder.SetSpectrumSink([d](const band::WideSpectrum& s) {
        if (d->spectra == 0) {
            d->binHz = s.binHz();
            d->secondsPerSpectrum = static_cast<double>(s.hop()) / s.sampleRate();
            // A spectrum shows the middle of the samples it was made from.
            d->firstSpectrumSeconds =
                (static_cast<double>(s.frameEnd()) - static_cast<double>(s.size()) / 2.0) /
                s.sampleRate();
            if (d->rowsPerSecond)
                d->spectraPerRow = std::max(1.0, 1.0 / (*d->rowsPerSecond * d->secondsPerSpectrum));
        }
        d->Add(s.power());
    });
}

void BandPictureFile::Record(const band::BandRecord& record) {
    if (record.partial) return;
    data_->marks.push_back({record.frequencyHz, record.startSeconds,
                            record.call ? QString::fromStdString(*record.call) : QString()});
}

bool BandPictureFile::Create(std::string& error) const {
    if (ToStandardOutput()) return true;
    // Only checked: a file that is not there is made and removed again, one
    // that is there is opened without being cut. Nothing unfinished stands
    // in the picture's place while the input is decoded, and an older
    // picture stays until the new one replaces it.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(path_.c_str());
        return true;
    }
    if (errno == EEXIST) fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

void BandPictureFile::RemoveFile() const {
    ClearUnfinishedFile();
    // Only a regular file goes: a device (/dev/full) or a link's target stays.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path_.c_str());
}

bool BandPictureFile::WriteBytes(const QByteArray& bytes, std::string& error) const {
    // Past a file-size limit the write fails (EFBIG) rather than the signal
    // ending the program with half a picture.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &before);
    int failure = 0;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = errno;
    } else {
        // Not finished until written whole: should the program end meanwhile,
        // even from a signal handler, the file goes.
        MarkUnfinishedFile(path_);
        if (!WriteAll(fd, std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            failure = errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
    }
    ::sigaction(SIGXFSZ, &before, nullptr);
    if (failure == 0) return true;
    error = path_ + ": " + std::strerror(failure);
    return false;
}

bool BandPictureFile::Write(std::string& error) const {
    // Text needs fonts, and fonts a GUI application: one without a screen.
    // Its own notes (a missing runtime directory, say) are not the tool's.
    std::unique_ptr<QGuiApplication> app;
    if (!QGuiApplication::instance()) {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtFatalMsg) std::fprintf(stderr, "vorka-decode: %s\n", qPrintable(text));
        });
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vorka-decode";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    Data& d = *data_;
    d.FinishRow();
    bandview::PictureOptions options;
    options.lowHz = d.lowHz;
    options.highHz = d.highHz;
    options.utcOfStart = d.utcOfStart;
    // Row i holds the spectra whose middles fall in its time; its own middle:
    const double secondsPerRow = d.spectraPerRow * d.secondsPerSpectrum;
    const double firstRowSeconds =
        d.firstSpectrumSeconds - d.secondsPerSpectrum / 2.0 + secondsPerRow / 2.0;
    const QImage image = bandview::DrawRecordingPicture(d.rows, d.binHz, secondsPerRow,
                                                        firstRowSeconds, d.marks, options);
    if (ToStandardOutput()) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImageWriter toMemory(&png, "png");
        if (!toMemory.write(image)) {
            error = "standard output: " + toMemory.errorString().toStdString();
            return false;
        }
        if (WriteOutput(std::string_view(png.data().constData(),
                                         static_cast<std::size_t>(png.data().size()))))
            return true;
        error = std::string("standard output: ") + std::strerror(errno);
        return false;
    }
    // Encoded in memory and written here, so that a failed write is known,
    // and said once in the system's words.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        error = path_ + ": " + writer.errorString().toStdString();
        return false;
    }
    if (!WriteBytes(png, error)) {
        RemoveFile();
        return false;
    }
    ClearUnfinishedFile();
    return true;
}

} // namespace vorka::cli
