// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/wav_file.h"

namespace vorka {

namespace {

// Frames read from the source at a time, and samples taken from the resampler per call.
constexpr std::size_t kChunkFrames = 4096;
constexpr std::size_t kResamplerChunk = 4096;

// libsndfile delivers every format as floats with 16-bit full scale at 1.0
// (integer formats come back exact); map back to the card's 16-bit range.
int16_t ToSample(float x) {
    // -1.0 maps to -32768 exactly, while 1.0 gives 32768 and is clamped to 32767. NaN is dealt
    // with first, because clamp would let it through and lrint has no meaningful result for it.
    double v = static_cast<double>(x) * 32768.0;
    if (std::isnan(v)) v = 0.0;
    v = std::clamp(v, -32768.0, 32767.0);
    return static_cast<int16_t>(std::lrint(v));
}

// Ten significant digits keep a rate such as 1234567 whole, where plain %g would print
// 1.23457e+06.
std::string FormatRate(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", hz);
    return text;
}

// Standard input as libsndfile reads a file, through its virtual I/O: a pipe
// cannot seek, so the first bytes are kept for the parser's looks back into
// the header, and a seek forward past what was read is refused unless it is
// short (a chunk before the samples). A refused seek past the samples to a
// chunk after them leaves the parser with the header it has, which is all
// a stream holds.
struct StdinStream {
    static constexpr std::size_t kKept = 1 << 20;
    std::vector<uint8_t> head; // the first bytes read, up to kKept
    sf_count_t pos = 0;        // where libsndfile is
    sf_count_t taken = 0;      // how much was read from standard input
    std::string error;

    sf_count_t Take(uint8_t* out, sf_count_t count) {
        const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(count), stdin);
        if (got < static_cast<std::size_t>(count) && std::ferror(stdin) && error.empty())
            error = std::string("cannot read standard input: ") + std::strerror(errno);
        if (head.size() == static_cast<std::size_t>(taken) && head.size() < kKept)
            head.insert(head.end(), out, out + std::min(got, kKept - head.size()));
        taken += static_cast<sf_count_t>(got);
        pos += static_cast<sf_count_t>(got);
        return static_cast<sf_count_t>(got);
    }
};

sf_count_t StdinLength(void*) {
    return SF_COUNT_MAX; // not known until the end
}

sf_count_t StdinRead(void* ptr, sf_count_t count, void* user) {
    auto* s = static_cast<StdinStream*>(user);
    auto* out = static_cast<uint8_t*>(ptr);
    sf_count_t n = 0;
    if (s->pos < static_cast<sf_count_t>(s->head.size())) {
        n = std::min(count, static_cast<sf_count_t>(s->head.size()) - s->pos);
        std::memcpy(out, s->head.data() + s->pos, static_cast<std::size_t>(n));
        s->pos += n;
    }
    if (n < count && s->pos == s->taken) n += s->Take(out + n, count - n);
    return n;
}

sf_count_t StdinSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<StdinStream*>(user);
    const sf_count_t target = whence == SEEK_SET   ? offset
                              : whence == SEEK_CUR ? s->pos + offset
                                                   : -1;
    if (target < 0) return -1;
    if (target <= static_cast<sf_count_t>(s->head.size()) || target == s->taken) {
        s->pos = target;
        return target;
    }
    if (target < s->taken) return -1; // read and no longer kept
    // Forward: read up to it while what is read is still kept.
    if (s->pos != s->taken || s->head.size() != static_cast<std::size_t>(s->taken) ||
        target > static_cast<sf_count_t>(StdinStream::kKept))
        return -1;
    std::vector<uint8_t> skipped(static_cast<std::size_t>(target - s->taken));
    s->Take(skipped.data(), static_cast<sf_count_t>(skipped.size()));
    return s->pos == target ? target : -1;
}

sf_count_t StdinTell(void* user) {
    return static_cast<StdinStream*>(user)->pos;
}

sf_count_t StdinWrite(const void*, sf_count_t, void*) {
    return 0;
}

// Whether the first bytes of a stream are the header of a sound file
// libsndfile reads; raw samples (silence, a tone) never look like one.
bool LooksLikeSoundFile(const uint8_t* b, std::size_t n) {
    auto is = [&](std::size_t at, const char* magic) {
        const std::size_t len = std::strlen(magic);
        return n >= at + len && std::memcmp(b + at, magic, len) == 0;
    };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) return true;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC") || is(8, "8SVX"))) return true;
    // Sony Wave64: its RIFF chunk's GUID.
    if (is(0, "riff") && n >= 8 && b[4] == 0x2E && b[5] == 0x91 && b[6] == 0xCF && b[7] == 0x11)
        return true;
    for (const char* magic : {".snd", "dns.", "fLaC", "OggS", "caff", "NIST_1A", "Creative Voi"})
        if (is(0, magic)) return true;
    return false;
}

constexpr std::size_t kMagicBytes = 12;

} // namespace

struct RecordingReader::Impl {
    SNDFILE* file = nullptr;                  // null: raw samples from standard input
    std::unique_ptr<StdinStream> stdinStream; // a sound file on standard input
    std::vector<uint8_t> rawStart;            // raw bytes read while looking for a header
    int channels = 1;
    double rate = 0.0;
    std::vector<float> frames;  // one chunk of interleaved frames from the file
    std::vector<uint8_t> bytes; // one chunk of raw input
    bool haveCarry = false;     // odd byte left over from the previous raw chunk
    uint8_t carry = 0;
    std::vector<int16_t> source; // one chunk of mono samples from the recording
    std::size_t sourcePos = 0;   // how much of source the resampler has taken
    // The recording has no more input, though the resampler may still owe output.
    bool sourceDone = false;
    soxr_t resampler = nullptr;
    std::vector<int16_t> ready; // samples waiting for Read
    std::size_t readyPos = 0;
    // Nothing more will be put into ready; what it already holds is still handed out.
    bool finished = false;
    std::string error;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (file) sf_close(file);
        if (resampler) soxr_delete(resampler);
    }

    // Next chunk of the recording into source; 0 at the end or on an error.
    std::size_t ReadSource() {
        source.clear();
        sourcePos = 0;
        if (file) {
            frames.resize(kChunkFrames * static_cast<std::size_t>(channels));
            const sf_count_t got =
                sf_readf_float(file, frames.data(), static_cast<sf_count_t>(kChunkFrames));
            if (got <= 0) {
                if (stdinStream && !stdinStream->error.empty())
                    error = stdinStream->error;
                else if (sf_error(file) != SF_ERR_NO_ERROR)
                    error = "read error: " + OneLine(sf_strerror(file));
                return 0;
            }
            source.resize(static_cast<std::size_t>(got));
            for (std::size_t i = 0; i < source.size(); ++i)
                source[i] = ToSample(frames[i * static_cast<std::size_t>(channels)]);
            return source.size();
        }
        bytes.resize(kChunkFrames * 2);
        std::size_t have = 0;
        if (haveCarry) {
            bytes[have++] = carry;
            haveCarry = false;
        }
        if (!rawStart.empty()) {
            std::copy(rawStart.begin(), rawStart.end(), bytes.begin() + static_cast<long>(have));
            have += rawStart.size();
            rawStart.clear();
        }
        have += std::fread(bytes.data() + have, 1, bytes.size() - have, stdin);
        if (have < bytes.size() && std::ferror(stdin))
            error = std::string("cannot read standard input: ") + std::strerror(errno);
        if (have % 2 != 0) {
            carry = bytes[have - 1];
            haveCarry = true;
        }
        source.resize(have / 2);
        for (std::size_t i = 0; i < source.size(); ++i) {
            const auto lo = static_cast<uint16_t>(bytes[2 * i]);
            const auto hi = static_cast<uint16_t>(bytes[2 * i + 1]);
            source[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        }
        return source.size();
    }

    // Refills ready; false once nothing is left.
    bool Refill() {
        ready.clear();
        readyPos = 0;
        // One turn may yield nothing, since the resampler can take input to fill its filter before
        // it gives any output. The loop therefore goes on until there are samples or the end is
        // certain.
        while (ready.empty() && !finished) {
            // Without a resampler the chunk is handed over by swapping the vectors, which copies
            // no samples.
            if (!resampler) {
                if (ReadSource() == 0)
                    finished = true;
                else
                    ready.swap(source);
                continue;
            }
            // The next chunk is read only when the last one is used up, as the resampler may take
            // just part of it. Once sourceDone is set, ReadSource is not called again.
            if (sourcePos == source.size() && !sourceDone && ReadSource() == 0) sourceDone = true;
            // A null input tells the resampler the recording is over: it then
            // flushes what its filter still holds.
            const int16_t* in = sourceDone ? nullptr : source.data() + sourcePos;
            const std::size_t inLength = sourceDone ? 0 : source.size() - sourcePos;
            std::size_t inDone = 0;
            std::size_t outDone = 0;
            ready.resize(kResamplerChunk);
            const soxr_error_t e = soxr_process(resampler, in, inLength, &inDone, ready.data(),
                                                ready.size(), &outDone);
            // Cut down to what was really produced, or Read would hand out the zeros that fill the
            // rest.
            ready.resize(e ? 0 : outDone);
            if (e) {
                error = "resampling failed: " + OneLine(e);
                finished = true;
            } else if (sourceDone && outDone == 0) {
                // No input left and no output given: the filter is drained.
                finished = true;
            } else if (!sourceDone && inDone == 0 && outDone == 0) {
                // Neither side moved, so another turn would be the same; stopping here prevents an
                // endless loop.
                error = "resampling failed: the resampler took no input";
                finished = true;
            }
            sourcePos += inDone;
        }
        return !ready.empty();
    }
};

RecordingReader::RecordingReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RecordingReader::RecordingReader(RecordingReader&&) noexcept = default;
RecordingReader& RecordingReader::operator=(RecordingReader&&) noexcept = default;
// These members are defaulted here because unique_ptr needs the complete Impl to delete it. A
// moved-from reader has a null impl_ and may only be assigned to or destroyed.
RecordingReader::~RecordingReader() = default;

std::optional<RecordingReader> RecordingReader::Open(const std::string& path, double rawRate,
                                                     std::string& error, bool* needsRate) {
    auto impl = std::make_unique<Impl>();
    if (path == "-") {
        uint8_t magic[kMagicBytes];
        const std::size_t got = std::fread(magic, 1, sizeof magic, stdin);
        if (got < sizeof magic && std::ferror(stdin)) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (LooksLikeSoundFile(magic, got)) {
            impl->stdinStream = std::make_unique<StdinStream>();
            StdinStream& stream = *impl->stdinStream;
            stream.head.assign(magic, magic + got);
            stream.taken = static_cast<sf_count_t>(got);
            SF_VIRTUAL_IO io{StdinLength, StdinSeek, StdinRead, StdinWrite, StdinTell};
            SF_INFO info{};
            impl->file = sf_open_virtual(&io, SFM_READ, &info, &stream);
            if (!impl->file) {
                error = "cannot read standard input as audio: " +
                        OneLine(stream.error.empty() ? sf_strerror(nullptr) : stream.error);
                return std::nullopt;
            }
            if (info.samplerate <= 0 || info.channels <= 0) {
                error = "cannot read standard input as audio: no sample rate or channels in its "
                        "header";
                return std::nullopt;
            }
            sf_command(impl->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
            impl->channels = info.channels;
            impl->rate = info.samplerate;
            return RecordingReader(std::move(impl));
        }
        if (!std::isfinite(rawRate) || rawRate <= 0.0) {
            error = "raw samples on standard input need a sample rate";
            if (needsRate) *needsRate = true;
            return std::nullopt;
        }
        impl->rawStart.assign(magic, magic + got);
        impl->rate = rawRate;
        return RecordingReader(std::move(impl));
    }

    // Checked first so that a missing or unreadable file is reported as such,
    // not as an unknown format.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (statOk && S_ISDIR(st.st_mode)) {
        error = "cannot read '" + path + "': it is a directory";
        return std::nullopt;
    }
    if (statOk && S_ISREG(st.st_mode) && st.st_size == 0) {
        error = "cannot read '" + path + "': the file is empty";
        return std::nullopt;
    }

    SF_INFO info{};
    impl->file = sf_open(path.c_str(), SFM_READ, &info);
    if (!impl->file) {
        error = "cannot read '" + path + "' as audio: " + OneLine(sf_strerror(nullptr));
        return std::nullopt;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        error = "cannot read '" + path + "' as audio: no sample rate or channels in its header";
        return std::nullopt;
    }
    sf_command(impl->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    impl->channels = info.channels;
    impl->rate = info.samplerate;
    return RecordingReader(std::move(impl));
}

double RecordingReader::fileRate() const {
    return impl_->rate;
}

bool RecordingReader::raw() const {
    return !impl_->file;
}

bool RecordingReader::ResampleTo(double outputRate, std::string& error) {
    if (!(impl_->rate >= kMinResampledFromRate && impl_->rate <= kMaxResampledFromRate)) {
        error = "cannot resample from " + FormatRate(impl_->rate) +
                " Hz: a recording must be sampled at " + FormatRate(kMinResampledFromRate) +
                " to " + FormatRate(kMaxResampledFromRate) + " Hz to hold a 3 kHz passband";
        return false;
    }
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // Dither would add noise of its own to what the receive chain hears.
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t e = nullptr;
    // One channel, because ReadSource has already reduced the recording to mono.
    soxr_t resampler = soxr_create(impl_->rate, outputRate, 1, &e, &io, &quality, nullptr);
    if (!resampler || e) {
        if (resampler) soxr_delete(resampler);
        error = "cannot resample from " + FormatRate(impl_->rate) + " Hz to " +
                FormatRate(outputRate) + " Hz: " + OneLine(e ? e : "resampler not created");
        return false;
    }
    // The old resampler goes only after the new one exists, so a refused rate leaves the earlier
    // setup working.
    if (impl_->resampler) soxr_delete(impl_->resampler);
    impl_->resampler = resampler;
    return true;
}

std::size_t RecordingReader::Read(int16_t* out, std::size_t maxSamples) {
    std::size_t n = 0;
    while (n < maxSamples) {
        // Refill clears ready, so it may run only when every sample there has been taken. A
        // request for 5000 with full chunks of 4096 takes 4096, refills, takes 904 and leaves 3192
        // for the next call.
        if (impl_->readyPos == impl_->ready.size() && !impl_->Refill()) break;
        const std::size_t take = std::min(maxSamples - n, impl_->ready.size() - impl_->readyPos);
        std::copy_n(impl_->ready.begin() + static_cast<std::ptrdiff_t>(impl_->readyPos), take,
                    out + n);
        impl_->readyPos += take;
        n += take;
    }
    return n;
}

// May be set while samples read before the failure are still waiting, so look at it once Read has
// come up short.
const std::string& RecordingReader::readError() const {
    return impl_->error;
}

} // namespace vorka
