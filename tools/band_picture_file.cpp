#include "tools/band_picture_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/band/band_picture.h"
#include "platform/file_io.h"
#include "platform/unfinished_file.h"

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

BandPictureFile::~BandPictureFile() = default;

BandPictureFile::BandPictureFile(std::string path, double lowHz, double highHz)
    : path_(std::move(path)), data_(std::make_unique<Data>()) {
    data_->lowHz = lowHz;
    data_->highHz = highHz;
}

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
    bandview::PictureOptions options;
    options.lowHz = data_->lowHz;
    options.highHz = data_->highHz;
    const QImage image =
        bandview::DrawRecordingPicture(data_->rows, data_->binHz, data_->secondsPerRow,
                                       data_->firstRowSeconds, data_->marks, options);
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
