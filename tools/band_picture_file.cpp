#include "tools/band_picture_file.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "gui/band/band_picture.h"
#include "tools/decode_input.h"

namespace vorka::cli {

struct BandPictureFile::Data {
    double lowHz = 0.0;
    double highHz = 3000.0;
    double binHz = 0.0;
    double secondsPerRow = 0.0;
    double firstRowSeconds = 0.0;
    std::deque<bandview::SpectrumRow> rows;
    std::vector<bandview::PictureSignal> marks;
};

BandPictureFile::BandPictureFile(std::string path, double lowHz, double highHz)
    : path_(std::move(path)), data_(std::make_unique<Data>()) {
    data_->lowHz = lowHz;
    data_->highHz = highHz;
}

BandPictureFile::~BandPictureFile() = default;

void BandPictureFile::Attach(band::BandDecoder& decoder) {
    Data* d = data_.get();
    decoder.SetSpectrumSink([d](const band::WideSpectrum& s) {
        if (d->rows.empty()) {
            d->binHz = s.binHz();
            d->secondsPerRow = static_cast<double>(s.hop()) / s.sampleRate();
            // A row shows the middle of the samples it was made from.
            d->firstRowSeconds =
                (static_cast<double>(s.frameEnd()) - static_cast<double>(s.size()) / 2.0) /
                s.sampleRate();
        }
        const double* previous = d->rows.empty() ? nullptr : &d->rows.back().noiseDb;
        d->rows.push_back(bandview::MakeRow(s.power(), previous));
    });
}

void BandPictureFile::Record(const band::BandRecord& record) {
    if (record.partial) return;
    data_->marks.push_back({record.frequencyHz, record.startSeconds,
                            record.call ? QString::fromStdString(*record.call) : QString()});
}

bool BandPictureFile::Create(std::string& error) const {
    if (ToStandardOutput()) return true;
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    return true;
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
    bandview::PictureOptions options;
    options.lowHz = data_->lowHz;
    options.highHz = data_->highHz;
    const QImage image =
        bandview::DrawRecordingPicture(data_->rows, data_->binHz, data_->secondsPerRow,
                                       data_->firstRowSeconds, data_->marks, options);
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
    QImageWriter writer(QString::fromLocal8Bit(path_.c_str()), "png");
    if (!writer.write(image)) {
        error = path_ + ": " + writer.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace vorka::cli
