#include "tools/decode_all.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/band/band_decoder.h"
#include "core/band/enhanced_channel.h"
#include "core/band/receiver_channel.h"
#include "core/band/record.h"
#include "core/band/signal_finder.h"
#include "core/station/ptt_choice.h"
#include "core/station/rig.h"
#include "core/station/startup.h"
#include "core/station/station.h"
#include "platform/device_choice.h"
#include "platform/event_loop.h"
#include "platform/rig_hamlib.h"
#include "platform/rig_link.h"
#include "platform/rig_rigctld.h"
#include "platform/shutdown_signals.h"
#include "platform/waker.h"
#include "tools/band_picture_file.h"
#include "tools/cli_common.h"
#include "tools/decode_input.h"

namespace vorka::cli {

namespace {

// One receiver per signal, of the kind --receiver chose.
band::ChannelFactory ChannelFactoryFor(const BandRunOptions& options, double rate,
                                       const Varicode& alphabet) {
    return options.enhanced ? band::EnhancedChannelFactory(rate, options.mode, alphabet)
                            : band::ReceiverChannelFactory(rate, options.mode, alphabet);
}

// Reads the rig's dial and mode, and nothing else: no PTT command is ever
// sent, so a rig another program keys through the same rigctld stays as it is.
// Each reading waits at most the command time-out.
class DialReader {
  public:
    static constexpr std::chrono::milliseconds kTimeout{1500};
    static constexpr std::chrono::seconds kPeriod{1};

    explicit DialReader(const PttChoice& choice) {
        if (choice.method == PttMethod::Rigctld)
            link_ = MakeRigctldLink(choice.host, choice.port);
        else if (choice.method == PttMethod::Cat)
            link_ = MakeHamlibLink(choice.rigModel, choice.rigDevice, choice.rigSpeed, kTimeout);
    }
    ~DialReader() {
        if (link_) link_->Disconnect();
    }

    // Connects and reads the dial; false with a reason.
    bool Open(std::string& error) {
        if (!link_) {
            error = "--rig takes rigctld:HOST:PORT or hamlib:MODEL:DEVICE[:SPEED]";
            return false;
        }
        if (link_->Connect(RigClock::now() + kTimeout, error) != LinkResult::Ok) return false;
        connected_ = true;
        return Read(error);
    }

    // Reads again when a period has gone by; a failed reading forgets the
    // dial (the records then carry no radio frequency) and tries again later.
    void Poll() {
        if (!link_ || RigClock::now() < next_) return;
        std::string error;
        if (!connected_) {
            connected_ = link_->Connect(RigClock::now() + kTimeout, error) == LinkResult::Ok;
            if (!connected_) {
                next_ = RigClock::now() + kPeriod;
                return;
            }
        }
        (void)Read(error);
    }

    // Fills the record's radio frequency from the last dial read.
    void Apply(band::BandRecord& record) const {
        record.withRf = true;
        record.rfFrequencyHz = dial_ ? RfFrequency(*dial_, record.frequencyHz) : std::nullopt;
    }

  private:
    bool Read(std::string& error) {
        next_ = RigClock::now() + kPeriod;
        RigDial dial;
        LinkResult r = link_->ReadFrequency(dial.frequencyHz, RigClock::now() + kTimeout, error);
        if (r == LinkResult::Ok) r = link_->ReadMode(dial.mode, RigClock::now() + kTimeout, error);
        if (r != LinkResult::Ok) {
            dial_.reset();
            if (r == LinkResult::Lost) {
                link_->Disconnect();
                connected_ = false;
            }
            return false;
        }
        dial.sideband = SidebandOfMode(dial.mode);
        dial_ = dial;
        return true;
    }

    std::unique_ptr<RigLink> link_;
    bool connected_ = false;
    std::optional<RigDial> dial_;
    RigClock::time_point next_{};
};

// The dial reader --rig asks for, opened; nothing without --rig. ok is false
// after an error line.
std::unique_ptr<DialReader> OpenDialReader(const BandRunOptions& options, bool& ok) {
    ok = true;
    if (!options.rig) return nullptr;
    PttChoice choice;
    std::string error;
    if (!ParsePttChoice(*options.rig, choice, error)) {
        ErrorLine("--rig " + *options.rig + ": " + error);
        ok = false;
        return nullptr;
    }
    auto reader = std::make_unique<DialReader>(choice);
    if (!reader->Open(error)) {
        ErrorLine("cannot read the dial from " + *options.rig + ": " + error);
        ok = false;
        return nullptr;
    }
    return reader;
}

} // namespace

namespace {

// Writes each record as one line; after a failed write it writes no more.
class RecordWriter {
  public:
    RecordWriter(RecordFormat format, bool partials) : format_(format), partials_(partials) {}

    void Write(const band::BandRecord& record) {
        if (failed_ || (record.partial && !partials_)) return;
        std::string line =
            format_ == RecordFormat::Json ? band::RecordJson(record) : band::RecordText(record);
        line += '\n';
        if (!WriteOutput(line)) failed_ = true;
    }
    void Flush() {} // each record is written whole as it comes
    bool failed() const { return failed_; }

  private:
    RecordFormat format_;
    bool partials_;
    bool failed_ = false;
};

int WriteFailed() {
    ErrorLine(std::string("cannot write the records: ") + std::strerror(errno));
    return kExitFailure;
}

// Signals are looked for only below half the rate.
bool CheckRange(const BandRunOptions& options, double sampleRate) {
    if (options.minFreq && *options.minFreq >= sampleRate / 2.0) {
        ErrorLine("--min-freq " + FormatHz(*options.minFreq) +
                  " Hz is not below half the sample rate (" + FormatHz(sampleRate / 2.0) + " Hz)");
        return false;
    }
    return true;
}

// Starts a station at the rate, capture closed: the alphabet the program
// loads, and live the capture device. false, after an error line, when the
// rate is refused.
bool StartBandStation(Station& station, double rate, bool& alphabetLoaded) {
    StoredSettings settings;
    settings.SampleRate = rate;
    const StartupResult started = StartStation(station, ToolStartup(settings));
    alphabetLoaded = started.alphabetLoaded;
    if (!alphabetLoaded) SayAlphabetNotLoaded();
    if (started.rateRefused) {
        ErrorLine("the receive chain refused the sample rate " + FormatHz(rate) + " Hz");
        return false;
    }
    return true;
}

band::BandDecoderOptions DecoderOptions(const BandRunOptions& options) {
    band::BandDecoderOptions decoder;
    decoder.mode = options.mode;
    if (options.minFreq) decoder.finder.minFrequencyHz = *options.minFreq;
    if (options.maxFreq) decoder.finder.maxFrequencyHz = *options.maxFreq;
    return decoder;
}

void FeedBytes(band::BandDecoder& decoder, const uint8_t* data, uint32_t bytes,
               std::vector<int16_t>& samples) {
    samples.resize(bytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i]) |
                                          static_cast<uint16_t>(data[2 * i + 1] << 8));
    decoder.Feed(samples.data(), samples.size());
}

// The picture asked for, over the range the signals are looked for in.
std::unique_ptr<BandPictureFile> PictureFor(const BandRunOptions& options, double rate) {
    if (!options.waterfall) return nullptr;
    const double low = options.minFreq.value_or(0.0);
    const double high = options.maxFreq.value_or(std::min(3000.0, rate / 2.0));
    auto picture =
        std::make_unique<BandPictureFile>(*options.waterfall, low, std::max(high, low + 100.0));
    picture->SetRowsPerSecond(options.waterfallRate);
    if (options.waterfallHeight) picture->SetMaxRows(*options.waterfallHeight);
    picture->SetUtcOfStart(options.startUtc);
    return picture;
}

// Creates the picture's file, if there is one; false after an error line.
bool CreatePicture(const std::unique_ptr<BandPictureFile>& picture) {
    std::string error;
    if (!picture || picture->Create(error)) return true;
    ErrorLine("cannot write the waterfall: " + error);
    return false;
}

// Writes the picture, if there is one; false after an error line.
bool WritePicture(const std::unique_ptr<BandPictureFile>& picture) {
    if (!picture) return true;
    std::string error;
    if (picture->Write(error)) return true;
    ErrorLine("cannot write the waterfall: " + error);
    return false;
}

// Where each record goes: the dial's radio frequency added when a rig is
// read, then the output, then the picture's label.
band::BandDecoder::RecordSink RecordSink(RecordWriter& writer, BandPictureFile* picture,
                                         const DialReader* dial) {
    return [&writer, picture, dial](const band::BandRecord& r) {
        band::BandRecord out = r;
        if (dial) dial->Apply(out);
        if (!picture || !picture->ToStandardOutput()) writer.Write(out); // else the PNG's place
        if (picture) picture->Record(r);
    };
}

int RunRecording(const BandRunOptions& options) {
    int status = 0;
    std::optional<ChainRecording> recording = OpenForChain(options.input, options.rate, status);
    if (!recording) return status;
    if (!CheckRange(options, recording->sampleRate)) return kExitUsage;
    if (!StartResampling(*recording, status)) return status;

    const double rate = recording->sampleRate;
    bool rigOk = true;
    const std::unique_ptr<DialReader> dial = OpenDialReader(options, rigOk);
    if (!rigOk) return kExitFailure;
    HeadlessHost host;
    Station station(host);
    bool alphabetLoaded = false;
    if (!StartBandStation(station, rate, alphabetLoaded)) return kExitFailure;

    // Only whole records: a file is read faster than the air sends it.
    RecordWriter writer(options.format, false);
    const std::unique_ptr<BandPictureFile> picture = PictureFor(options, rate);
    if (!CreatePicture(picture)) return kExitFailure;
    band::BandDecoderOptions decoderOptions = DecoderOptions(options);
    decoderOptions.utcOfStart = options.startUtc; // records then carry utc
    band::BandDecoder decoder(rate, decoderOptions,
                              ChannelFactoryFor(options, rate, station.varicode),
                              RecordSink(writer, picture.get(), dial.get()));
    if (picture) picture->Attach(decoder);
    // A stop signal ends the decode between blocks: the transmissions on the
    // air then are written as whole records, as at the end of the input.
    InstallShutdownSignals(&gStop, nullptr);
    std::array<int16_t, 4096> block{};
    std::size_t n = 0;
    while (!writer.failed() && !gStop.load() &&
           (n = recording->reader.Read(block.data(), block.size())) > 0)
        decoder.Feed(block.data(), n);
    decoder.Finish();
    writer.Flush();
    if (writer.failed()) return WriteFailed();
    if (!WritePicture(picture)) return kExitFailure;
    if (gStop.load()) return StoppedBySignal();
    if (!recording->reader.readError().empty()) {
        ErrorLine(options.input + ": " + recording->reader.readError());
        return kExitFailure;
    }
    return alphabetLoaded ? 0 : kExitAlphabet;
}

int RunLive(const BandRunOptions& options) {
    const double rate = options.rate.value_or(kDefaultLiveRate);
    if (!LiveRateAccepted(rate)) return kExitUsage;
    if (!CheckRange(options, rate)) return kExitUsage;
    const std::unique_ptr<BandPictureFile> picture = PictureFor(options, rate);
    if (!CreatePicture(picture)) return kExitFailure;
    bool rigOk = true;
    const std::unique_ptr<DialReader> dial = OpenDialReader(options, rigOk);
    if (!rigOk) return kExitFailure;

    // The station runs the capture device (opening, failures, retries); its
    // blocks go to the band decoder instead of its own receive chain.
    ErrorLineHost host;
    Station station(host);
    bool alphabetLoaded = false;
    if (!StartBandStation(station, rate, alphabetLoaded)) return kExitFailure;

    Waker waker;
    const std::unique_ptr<LiveCapture> capture = MakeCaptureDevice(*options.device, waker);
    station.AttachDevices(capture.get(), nullptr, nullptr);
    station.OpenCapture();
    if (!station.sound.CaptureHandle) return kExitFailure; // the station has said why

    // Text as it comes needs a flag the text format has no room for: there,
    // only whole records.
    const bool partials = options.format == RecordFormat::Json;
    RecordWriter writer(options.format, partials);
    band::BandDecoderOptions decoderOptions = DecoderOptions(options);
    decoderOptions.partialRecords = partials;
    // Each carries the whole text so far: once a second per signal keeps the
    // output linear in the text, not one line per character.
    decoderOptions.partialSeconds = 1.0;
    decoderOptions.utcOfStart =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (picture) picture->SetUtcOfStart(decoderOptions.utcOfStart);
    band::BandDecoder decoder(rate, decoderOptions,
                              ChannelFactoryFor(options, rate, station.varicode),
                              RecordSink(writer, picture.get(), dial.get()));
    if (picture) picture->Attach(decoder);

    gLoopWaker.store(&waker);
    InstallShutdownSignals(&gStop, &WakeLoop);

    std::vector<int16_t> samples;
    LoopOptions loop;
    loop.stop = &gStop;
    loop.seconds = options.seconds;
    loop.captureBlock = [&](const uint8_t* data, uint32_t bytes) {
        FeedBytes(decoder, data, bytes, samples);
    };
    // The sound server went (and came back): what was on the air is written as
    // it stands, and what comes after is decoded afresh, its times counting the gap.
    loop.captureLost = [&] {
        decoder.Interrupt();
        writer.Flush();
    };
    loop.captureGap = [&](double seconds) { decoder.Skip(seconds); };
    loop.afterPump = [&] {
        writer.Flush();
        if (dial) dial->Poll();
    };
    loop.done = [&] { return writer.failed() || capture->Finished(); };
    RunLoop(station, waker, {capture.get()}, loop);
    station.CloseCapture();
    station.AttachDevices(nullptr, nullptr, nullptr);
    gLoopWaker.store(nullptr);

    // Interrupted or at its end: what is on the air now is whole records too.
    decoder.Finish();
    writer.Flush();
    if (writer.failed()) return WriteFailed();
    if (!WritePicture(picture)) return kExitFailure;
    if (capture->overruns() > 0)
        ErrorLine("warning: " + std::to_string(capture->overruns()) +
                  " capture blocks were lost (the decoder fell behind)");
    if (host.messages > 0) return kExitFailure; // the device failed on the way
    return alphabetLoaded ? 0 : kExitAlphabet;
}

} // namespace

bool CheckBandOptions(const BandRunOptions& options, std::string& error) {
    if (!options.maxFreq) return true;
    const double minFreq = options.minFreq.value_or(band::FinderOptions{}.minFrequencyHz);
    if (minFreq >= *options.maxFreq) {
        error = "--max-freq must be above --min-freq (" + FormatHz(minFreq) +
                (options.minFreq ? " Hz)" : " Hz when not given)");
        return false;
    }
    return true;
}

int RunBand(const BandRunOptions& options) {
    return options.device ? RunLive(options) : RunRecording(options);
}

} // namespace vorka::cli
