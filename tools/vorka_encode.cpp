// SPDX-License-Identifier: GPL-3.0-or-later
// vorka-encode: sends a text through the transmit chain the way the program
// does on the air, and writes the audio it plays to a WAV file, or plays it
// on a sound device, keying the transmitter if asked.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rx/rate_plan.h"
#include "core/station/block_queue.h"
#include "core/station/host.h"
#include "core/station/ptt_choice.h"
#include "core/station/rig.h"
#include "core/station/startup.h"
#include "core/station/station.h"
#include "core/tx/send_text.h"
#include "core/tx/tx_level.h"
#include "core/tx/tx_queue.h"
#include "platform/device_choice.h"
#include "platform/event_loop.h"
#include "platform/file_devices.h"
#include "platform/portaudio_devices.h"
#include "platform/rig_make.h"
#include "platform/serial_ptt.h"
#include "platform/shutdown_signals.h"
#include "platform/unfinished_file.h"
#include "platform/waker.h"
#include "platform/wav_sink.h"
#include "tools/cli_common.h"

const char* const vorka::cli::kToolName = "vorka-encode";

namespace {

using namespace vorka::cli;

constexpr const char* kUsage =
    R"(Usage: vorka-encode [options] -o OUT.wav|- [TEXT]
       vorka-encode [options] --device NAME [--ptt PORT|rigctld:...|hamlib:...] [TEXT]
       vorka-encode --list-devices

Renders the audio Vorka transmits for TEXT, or for standard input when TEXT
is absent or "-", and writes it to OUT.wav as 16-bit mono PCM, or with
-o - to standard output as raw signed 16-bit little-endian mono samples, or
with --device plays it on a sound device in real time, as the program does
on the air. The transmission starts from receive and ends with Tx Off: preamble, the text,
postamble, the silent tail, up to and including the block that ends it.
The text goes as the window sends what is typed: text in UTF-8 as the
Windows-1252 codes of its characters (one without such a code is refused),
text that is not UTF-8 byte for byte, each byte one character code.

Codes 0 to 4 are the transmit queue's control codes and cannot be sent as
characters: text holding one is refused. Empty text is sent as a preamble,
postamble and tail with nothing between. A TEXT starting with "-" goes after
"--"; a TEXT of just "-" is sent through standard input.

Options (--opt=VALUE or --opt VALUE):
  -o, --output FILE   the WAV file to write (this or --device is required);
                      a recording too long for WAV (4 GiB) is written as RF64.
                      "-" writes raw samples at the file's rate to standard
                      output, for a pipe:
                        vorka-encode -o - 'CQ CQ' | vorka-decode --rate 11025 -
  --device NAME       play the transmission on a sound device instead: a
                      PortAudio output by its exact name, its index (see
                      --list-devices) or part of its name; "default" is the
                      default output. file:PATH writes a WAV file in real
                      time, as a sound card would play it
  --ptt PORT          with --device: key the transmitter through RTS and DTR
                      of a serial port while sending, COM1..COM4 (/dev/ttyS0
                      to /dev/ttyS3) or a device path such as /dev/ttyUSB0
  --ptt rigctld[:HOST[:PORT]]
                      key through a rigctld over TCP (default 127.0.0.1:4532)
  --ptt hamlib:MODEL[:DEVICE[:SPEED]]
                      key over CAT through hamlib: the rig model number
                      (rigctl --list), the CAT port and its serial speed
  --ptt none          do not key (VOX)
  --list-devices      list the sound devices, one a line as
                      index: name (in N, out M, default rate R), and exit
  --mode bpsk|qpsk|cw modulation (default bpsk); cw sends the text as Send CW
                      does: a..z as A..Z, characters without Morse not keyed
  --freq HZ           transmit frequency (default 1000), below half the rate
  --rate HZ           the sound card's true sample rate, the calibration in the
                      setup (default 11025); the chain runs at 750 to 16000 Hz.
                      The file is written at the rate the card is asked for,
                      the nominal rate nearest the calibration (11025, or a
                      multiple of 500 Hz)
  --inverted          Inverted QPSK
  --level DB          the transmit level, as the window's Levels dock sets it:
                      -40 to 0 dB below full scale (default 0, the
                      modulator's own output sample for sample); -6 leaves
                      the transmitter's ALC room
  --echo FILE         write the echo of the sent text, the characters the
                      transmitter puts into the receive window, to FILE
  --help              show this help and exit
  --version           show the version and exit

The Varicode alphabet is alphabet.txt, looked for beside the program, in
$XDG_CONFIG_HOME/vorka (or ~/.config/vorka), then in the installed data
directory. BPSK and QPSK cannot be sent without it: then
"Cannot load ALPHABET.TXT file" is printed, nothing is written and the exit
status is 3. Send CW does not use it.

With --device the program exits once the block carrying the end of the
transmission has played and it is back in receive. A sound device that will
not open, a PTT port that will not open, or a device that fails while
playing is reported on one line "SOUNDCARD: ..." or "Unable to open COM
port: ..." and the exit status is 1; the transmitter is never left keyed.
A rig that will not connect ("Unable to open rig: ..."), or that stops
answering or drops the connection while sending ("Rig fault, transmission
ended: ..."), ends the run the same way. A PTT off the rig refuses or never
confirms is tried three times and then reported ("Rig did not un-key: ...",
status 1): the rig may still be on the air.
Ctrl-C, Ctrl-\, SIGTERM, SIGHUP and every other signal that would end the
program and can be caught (a closed pipe, SIGUSR1, a file size or CPU limit)
un-key at once and end the transmission (status 1). After SIGKILL only the
serial port's own hang-up on close and the rig's transmit time-out un-key.
While a file is written (-o, or a file: device) they stop it and remove the
unfinished file (status 1), as a rig fault or a write that fails (a full
disk, a file-size limit) does.

Exit status: 0 written (or played); 1 the text could not be read, the output
not written or the transmission failed (no file is left behind); 2 bad
command line or text; 3 the alphabet could not be loaded.
)";

constexpr double kDefaultRate = 11025.0;

// Symbols a transmission may take before the tool gives up on it: preamble,
// postamble and tail, and more than the longest Varicode (15 bits) or Morse
// form (50 symbols) of a character, ten times over.
constexpr uint64_t kFixedSymbols = 100;
constexpr uint64_t kMaxSymbolsPerChar = 64;
constexpr uint64_t kSymbolMargin = 10;

// Whatever the station tells the operator ends the run: a message means the
// transmission did not go as the program would send it.
class EncodeHost : public vorka::HeadlessHost {
  public:
    void ShowMessage(vorka::MessageKind kind, const std::string& text) override {
        HeadlessHost::ShowMessage(kind, text);
        ErrorLine(text);
    }
};

struct Options {
    int mode = vorka::ModeBpsk;
    double freq = 1000.0;
    double rate = kDefaultRate;
    bool inverted = false;
    double levelDb = 0.0;
    std::optional<std::string> output;
    std::optional<std::string> echo;
    std::optional<std::string> text; // absent: standard input
    bool textGiven = false;
    std::optional<std::string> device;
    std::optional<std::string> ptt;
    bool listDevices = false;
};

// A PTT port as the station names it (COM1..COM4) for --ptt, with the device
// path when one was given; false when PORT is neither.
bool PttPort(const std::string& port, std::string& comName, std::string& path) {
    if (!port.empty() && port[0] == '/') {
        comName = "COM1";
        path = port;
        return true;
    }
    if (port.size() == 4 && std::toupper(static_cast<unsigned char>(port[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(port[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(port[2])) == 'M' && port[3] >= '1' &&
        port[3] <= '4') {
        comName = "COM" + port.substr(3);
        path.clear();
        return true;
    }
    return false;
}

// Fills options from the command line; the exit status when the tool is done.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    CLI::App app{"", kToolName};
    SetUpParser(app);
    std::string text;
    const CLI::Option* textGiven = app.add_option("TEXT", text);
    app.add_option("-o,--output", options.output)->check(NotEmpty("needs a file name"));
    app.add_option("--echo", options.echo)->check(NotEmpty("needs a file name"));
    app.add_option("--mode", options.mode)
        ->transform(
            Choice({{"bpsk", vorka::ModeBpsk}, {"qpsk", vorka::ModeQpsk}, {"cw", vorka::ModeCw}}));
    app.add_option("--freq", options.freq)->check(PositiveNumber(" of Hz"));
    app.add_option("--rate", options.rate)->check(PositiveNumber(" of Hz"));
    app.add_flag("--inverted", options.inverted);
    app.add_option("--level", options.levelDb)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                double db = 0.0;
                const char* end = value.data() + value.size();
                const auto [stop, ec] = std::from_chars(value.data(), end, db);
                if (!value.empty() && ec == std::errc() && stop == end &&
                    db >= vorka::kTxLevelMinDb && db <= vorka::kTxLevelMaxDb)
                    return {};
                return "must be a level in dB from " + FormatHz(vorka::kTxLevelMinDb) + " to " +
                       FormatHz(vorka::kTxLevelMaxDb) + ", not '" + value + "'";
            },
            ""));
    app.add_option("--device", options.device)->check(DeviceName());
    app.add_option("--ptt", options.ptt)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                std::string com;
                std::string path;
                if (PttPort(value, com, path)) return {};
                vorka::PttChoice choice;
                std::string error;
                if (vorka::ParsePttChoice(value, choice, error)) return {};
                return "must be COM1..COM4, a device path, none, rigctld[:HOST[:PORT]] or "
                       "hamlib:MODEL[:DEVICE[:SPEED]], not '" +
                       value + "' (" + error + ")";
            },
            ""));
    app.add_flag("--list-devices", options.listDevices);
    if (const auto status = ParseCommandLine(app, argc, argv, kUsage, [](const std::string&) {
            return std::string("more than one TEXT given; quote the text as one argument (try "
                               "--help)");
        }))
        return status;
    options.textGiven = textGiven->count() > 0;
    if (options.textGiven && text != "-") options.text = text;

    auto usage = [](const std::string& error) {
        ErrorLine(error);
        return kExitUsage;
    };
    if (options.listDevices) return std::nullopt;
    if (options.output && options.device) return usage("give either -o or --device, not both");
    if (options.ptt && !options.device) return usage("--ptt goes with --device");
    if (!options.output && !options.device)
        return usage("no output given: name the WAV file with -o, or a sound device with "
                     "--device (try --help)");
    if (!vorka::RatePlanAccepts(options.rate))
        return usage("--rate: the transmit chain cannot run at " + FormatHz(options.rate) +
                     " Hz (it runs at " + FormatHz(vorka::kMinSampleRate) + " to " +
                     FormatHz(vorka::kMaxSampleRate) + " Hz)");
    if (options.freq >= options.rate / 2.0)
        return usage("--freq " + FormatHz(options.freq) +
                     " Hz is not below half the sample rate (" + FormatHz(options.rate / 2.0) +
                     " Hz)");
    return std::nullopt;
}

// A character as an error line names it: U+4E2D.
std::string CharacterName(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

bool ReadStandardInput(std::string& text, std::string& error) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        text.append(buffer, n);
    if (std::ferror(stdin)) {
        error = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Removes what a failed run wrote. Only a regular file is removed, so a
// device (-o /dev/null) or the target of a symbolic link is left alone.
void RemoveOutput(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

// Starts the station for sending as the options ask: in receive, at the
// rate and frequency given; Send CW needs no alphabet.
vorka::StartupResult StartSending(vorka::Station& station, const Options& options) {
    station.OperatingMode = options.mode;
    vorka::StoredSettings s;
    s.SampleRate = options.rate;
    s.InvertQpsk = options.inverted;
    s.Frequency = options.freq;
    const vorka::StartupResult started =
        vorka::StartStation(station, ToolStartup(s, options.mode != vorka::ModeCw));
    // The level the Levels dock sets, on every block rendered from here on.
    station.TxLevelDb = vorka::ClampTxLevel(options.levelDb);
    return started;
}

// Offers the text to the transmit queue as typed characters go in: the first
// brings the mode's start (preamble, or the key-up silence of Send CW) with
// it, and Tx Off follows the last.
class TextFeeder {
  public:
    TextFeeder(vorka::Station& station, const std::string& text) : st_(station), text_(text) {}

    // Empty text starts the mode the way sending a file does, so that it too
    // is a whole transmission.
    void Start() {
        if (!text_.empty()) return;
        st_.DispatchTxItem(static_cast<uint8_t>(st_.OperatingMode));
        st_.NextTxItem();
    }

    // Queues as much as the queue takes, asking ok after each character, then
    // Tx Off once all is in; false as soon as ok says no.
    bool Feed(const std::function<bool()>& ok) {
        while (next_ < text_.size() && st_.TxQueueFree() >= vorka::TxMinFree) {
            st_.QueueTx(static_cast<uint8_t>(text_[next_++]));
            st_.NextTxItem();
            if (!ok()) return false;
        }
        if (next_ < text_.size() || txOff_) return true;
        st_.TxOff();
        txOff_ = true;
        return ok();
    }

    bool TxOffGiven() const { return txOff_; }

  private:
    vorka::Station& st_;
    const std::string& text_;
    std::size_t next_ = 0;
    bool txOff_ = false;
};

class Encoder {
  public:
    explicit Encoder(const Options& options)
        : options_(options), station_(host_), sink_(*options.output), raw_(*options.output == "-") {
        if (raw_) sink_.SetContainer(vorka::SoundContainer::RawStdout);
    }

    vorka::StartupResult Start() { return StartSending(station_, options_); }
    const vorka::Varicode& varicode() const { return station_.varicode; }

    // Sends text from receive to the end of the transmission; false, after
    // one error line, when anything failed.
    bool Send(const std::string& text) {
        vorka::Station& st = station_;
        // Chosen before anything is written: a WAV file while the longest
        // this text can take fits in one.
        if (!raw_)
            sink_.SetContainer(vorka::ContainerFor(
                MaxTransmissionSamples(st.varicode, st.OperatingMode, text, st.plan)));
        st.AttachDevices(nullptr, &sink_, nullptr);
        st.OpenCapture(); // in receive, as the program is before it transmits
        maxBlocks_ = kSymbolMargin * (kFixedSymbols + kMaxSymbolsPerChar * text.size());

        TextFeeder feeder(st, text);
        feeder.Start();
        if (!Check()) return false;
        const std::function<bool()> ok = [this] { return Check(); };
        bool fed = true;
        while ((fed = feeder.Feed(ok)) && !feeder.TxOffGiven())
            if (!PumpBlock()) return false;
        if (!fed) return false;
        while (st.Transmitting())
            if (!PumpBlock()) return false;
        if (sink_.opens != 1) {
            ErrorLine("playback was opened " + std::to_string(sink_.opens) +
                      " times for one transmission");
            return false;
        }
        return Check();
    }

    const std::string& echo() const { return echo_; }
    // Whether the output file was created (or truncated) by this run.
    bool OutputTouched() const { return sink_.Touched(); }

  private:
    // Collects the echo; false, after one error line, once the station has
    // told the operator something or the file could not be written.
    bool Check() {
        uint8_t c = 0;
        while (station_.varicode.RxCharPop(c))
            echo_ += static_cast<char>(c);
        if (!raw_ && !marked_ && sink_.Touched()) marked_ = vorka::MarkUnfinishedFile(sink_.path());
        if (host_.messages > 0) return false; // already printed
        if (!sink_.writeError().empty()) {
            ErrorLine(sink_.writeError());
            return false;
        }
        return true;
    }

    // One block played: the station renders the next in its place, or
    // closes playback when the block was the last.
    bool PumpBlock() {
        if (gStop.load()) {
            ErrorLine("interrupted: the recording was not finished and is removed");
            return false;
        }
        if (blocks_ >= maxBlocks_) {
            ErrorLine("the transmission did not end within " + std::to_string(maxBlocks_) +
                      " symbols");
            return false;
        }
        vorka::BlockQueuePlayback::Block block;
        if (!sink_.PlayOldest(block)) {
            ErrorLine("the transmission stalled with playback " +
                      std::string(sink_.IsOpen() ? "open but nothing to play" : "closed"));
            return false;
        }
        ++blocks_;
        station_.PlaybackBlockDone(block.tag);
        return Check();
    }

    const Options& options_;
    EncodeHost host_;
    vorka::Station station_;
    vorka::WavSink sink_;
    bool raw_;            // -o -: raw samples to standard output
    bool marked_ = false; // the file is marked as unfinished
    std::string echo_;
    uint64_t blocks_ = 0;
    uint64_t maxBlocks_ = 0;
};

// The serial port, remembering why it last failed to open, so that the
// operator's message can say.
class ReportingPtt : public vorka::PttLine {
  public:
    explicit ReportingPtt(std::array<std::string, 4> paths) : port_(std::move(paths)) {}
    bool Open(int port, std::string& error) override {
        const bool ok = port_.Open(port, error);
        lastError = ok ? "" : error;
        return ok;
    }
    bool SetKeyed(bool keyed) override { return port_.SetKeyed(keyed); }
    void Close() override { port_.Close(); }
    std::string lastError;

  private:
    vorka::SerialPtt port_;
};

// What the station tells the operator is kept for the end of the run, when
// the transmitter has been un-keyed.
class LiveHost : public vorka::HeadlessHost {
  public:
    void ShowMessage(vorka::MessageKind kind, const std::string& text) override {
        HeadlessHost::ShowMessage(kind, text);
        if (ptt && !ptt->lastError.empty() && text.rfind("Unable to open COM port", 0) == 0)
            lines->push_back(text + " (" + ptt->lastError + ")");
        else
            lines->push_back(text);
    }
    const ReportingPtt* ptt = nullptr;
    std::vector<std::string>* lines = nullptr;
};

// Plays the transmission on a live device through the event loop: blocks go
// back to the station as the device plays them, as on the air.
class LiveSender {
  public:
    explicit LiveSender(const Options& options) : options_(options), st_(host_) {
        host_.lines = &lines_;
    }

    vorka::StartupResult Start() { return StartSending(st_, options_); }
    const vorka::Varicode& varicode() const { return st_.varicode; }

    // Sends text from receive to the end of the transmission; false, after
    // one error line, when anything failed. The transmitter is un-keyed and
    // the devices closed either way, before anything is written: standard
    // error may be a terminal that is slow, or a pipe nobody reads.
    bool Send(const std::string& text) {
        bool ok = Transmit(text);
        if (st_.Transmitting()) {
            st_.ClosePlayback();
            st_.PttOff();
        }
        st_.ClosePttPort();
        st_.AttachDevices(nullptr, nullptr, nullptr);
        gLoopWaker.store(nullptr);
        // The rig's last un-key has had all its tries by now.
        const std::string unkeyError = rig_ ? rig_->Status().unkeyError : std::string();
        if (interrupted_) {
            const bool file = !OutputTouched().empty();
            std::string line = "interrupted: the transmission was cut short";
            if (unkeyError.empty())
                line += file ? ", the transmitter un-keyed and the unfinished recording removed"
                             : " and the transmitter un-keyed";
            else if (file)
                line += " and the unfinished recording removed";
            lines_.push_back(line);
        }
        if (!unkeyError.empty()) {
            lines_.push_back("Rig did not un-key: " + unkeyError);
            ok = false;
        }
        for (const std::string& line : lines_)
            ErrorLine(line);
        return ok;
    }

    const std::string& echo() const { return echo_; }
    // The file a file: device created (or truncated) for this run; empty
    // when it plays on a sound card or never opened.
    std::string OutputTouched() const {
        const auto* file = dynamic_cast<const vorka::FilePlayback*>(playback_.get());
        return file && file->Touched() ? vorka::FileDevicePath(*options_.device) : std::string();
    }

  private:
    bool Transmit(const std::string& text) {
        vorka::Station& st = st_;
        playback_ = vorka::MakePlaybackDevice(*options_.device, waker_);
        std::string com;
        std::string path;
        vorka::PttChoice choice;
        std::string choiceError;
        if (options_.ptt && !PttPort(*options_.ptt, com, path) &&
            vorka::ParsePttChoice(*options_.ptt, choice, choiceError))
            rig_ = vorka::MakeRig(choice);
        vorka::PttLine* line = nullptr;
        if (rig_) {
            // Faults arrive on the rig's thread: the loop wakes and looks.
            rig_->SetListener([this] { waker_.Wake(); });
            st.pttRigName = rig_->Name();
            line = rig_.get();
        } else if (options_.ptt && !com.empty()) {
            std::array<std::string, 4> paths{};
            paths[static_cast<std::size_t>(com[3] - '1')] = path;
            ptt_ = std::make_unique<ReportingPtt>(paths);
            host_.ptt = ptt_.get();
            st.settings.PttPortName = com;
            line = ptt_.get();
        }
        st.AttachDevices(nullptr, playback_.get(), line);
        if (line) {
            st.OpenPttPort();
            if (!st.sound.PttPortOpen) return false; // the station has said why
        }
        if (rig_) rigFaults_ = rig_->Status().faults; // Open's own are said already
        st.OpenCapture(); // in receive, as the program is before it transmits

        gLoopWaker.store(&waker_);
        vorka::InstallShutdownSignals(&gStop, &WakeLoop);
        // Into a file past a file-size limit, the write fails (EFBIG) and the
        // device reports it, un-keying, instead of the signal ending the run.
        if (!vorka::FileDevicePath(*options_.device).empty()) std::signal(SIGXFSZ, SIG_IGN);

        feeder_.emplace(st, text);
        feeder_->Start();
        Feed();
        if (host_.messages > 0) return false; // already printed
        if (!st.Transmitting()) {
            Say("the transmission did not start");
            return false;
        }

        const double limit =
            static_cast<double>(kSymbolMargin *
                                (kFixedSymbols + kMaxSymbolsPerChar * text.size())) /
            31.25;
        vorka::LoopOptions loop;
        loop.stop = &gStop;
        loop.seconds = limit;
        loop.afterPump = [this] {
            CheckRig();
            Feed();
        };
        loop.done = [this] {
            return host_.messages > 0 || (feeder_->TxOffGiven() && !st_.Transmitting());
        };
        const vorka::LoopEnd end = vorka::RunLoop(st, waker_, {playback_.get()}, loop);
        Collect();
        if (end == vorka::LoopEnd::Stopped) {
            interrupted_ = true; // said once the transmitter is un-keyed
            return false;
        }
        if (end == vorka::LoopEnd::TimedOut) {
            Say("the transmission did not end within " + FormatHz(limit) + " s");
            return false;
        }
        if (host_.messages > 0) return false; // already printed
        if (!st.sound.CaptureHandle) {
            Say("the station did not return to receive after the transmission");
            return false;
        }
        if (const auto* file = dynamic_cast<const vorka::FilePlayback*>(playback_.get());
            file && !file->writeError().empty()) {
            Say(file->writeError());
            return false;
        }
        if (playback_->underruns() > 0)
            Say("warning: playback ran dry " + std::to_string(playback_->underruns()) +
                " times (silence was sent)");
        return true;
    }

    // A new rig fault (it stopped answering, or the connection went) ends
    // the transmission, un-keyed, with the rig's reason.
    void CheckRig() {
        if (!rig_) return;
        const vorka::RigStatus status = rig_->Status();
        if (status.faults == rigFaults_) return;
        rigFaults_ = status.faults;
        st_.PttLineFailed(status.fault);
    }

    // Queues as much of the text as the transmit queue takes, then Tx Off.
    // After a failure nothing more is offered: every character would try again.
    void Feed() {
        if (host_.messages == 0) feeder_->Feed([this] { return host_.messages == 0; });
        Collect();
    }

    void Collect() {
        if (!marked_ && !OutputTouched().empty())
            marked_ = vorka::MarkUnfinishedFile(OutputTouched());
        uint8_t c = 0;
        while (st_.varicode.RxCharPop(c))
            echo_ += static_cast<char>(c);
    }

    // An error line, written once the transmitter is un-keyed.
    void Say(const std::string& text) { lines_.push_back(text); }

    const Options& options_;
    std::vector<std::string> lines_;
    bool interrupted_ = false;
    LiveHost host_;
    vorka::Station st_;
    vorka::Waker waker_;
    std::unique_ptr<vorka::LivePlayback> playback_;
    std::unique_ptr<ReportingPtt> ptt_;
    std::unique_ptr<vorka::Rig> rig_;
    uint64_t rigFaults_ = 0;
    std::optional<TextFeeder> feeder_;
    std::string echo_;
    bool marked_ = false; // the file: device's file is marked as unfinished
};

int Run(int argc, char** argv) {
    Options options;
    if (const auto status = ParseOptions(argc, argv, options)) return *status;
    if (options.listDevices) return ListDevices();

    std::string text;
    std::string error;
    if (options.text) {
        text = *options.text;
    } else if (!ReadStandardInput(text, error)) {
        ErrorLine(error);
        return kExitFailure;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c <= 4) {
            ErrorLine("the text holds code " + std::to_string(c) + " at byte " + std::to_string(i) +
                      "; codes 0 to 4 are control codes, not characters");
            return kExitUsage;
        }
    }
    const vorka::TypedCodes typed = vorka::TypedTextCodes(text);
    if (typed.refused) {
        ErrorLine("the text holds " + CharacterName(typed.refusedChar) + " at byte " +
                  std::to_string(typed.refusedAt) + ", which has no Windows-1252 code");
        return kExitUsage;
    }
    text = typed.codes;

    if (options.output && *options.output == "-" && ::isatty(STDOUT_FILENO)) {
        ErrorLine("-o - writes raw samples, not for a terminal: send standard output to a "
                  "file or a pipe");
        return kExitUsage;
    }

    std::optional<Encoder> encoder;
    std::optional<LiveSender> live;
    if (options.device)
        live.emplace(options);
    else
        encoder.emplace(options);
    const vorka::StartupResult started = live ? live->Start() : encoder->Start();
    if (options.mode != vorka::ModeCw && !started.alphabetLoaded) {
        SayAlphabetNotLoaded();
        return kExitAlphabet;
    }
    if (started.rateRefused) {
        ErrorLine("the transmit chain refused the sample rate " + FormatHz(options.rate) + " Hz");
        return kExitFailure;
    }
    if (options.mode != vorka::ModeCw) {
        // Every character must have a code: one without would go out as a bare separator.
        const vorka::Varicode& alphabet = live ? live->varicode() : encoder->varicode();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<uint8_t>(text[i]);
            if (alphabet.Codable(c)) continue;
            ErrorLine("the text holds code " + std::to_string(c) + " at byte " +
                      std::to_string(typed.from[i]) + ", which the alphabet has no Varicode for");
            return kExitUsage;
        }
    }

    // Opened before anything is sent, so that a bad name costs no transmission.
    std::FILE* echoFile = nullptr;
    if (options.echo) {
        echoFile = std::fopen(options.echo->c_str(), "wb");
        if (!echoFile) {
            ErrorLine("cannot write '" + *options.echo + "': " + std::strerror(errno));
            return kExitFailure;
        }
    }

    // A signal while a file is written stops it, and the file goes (below).
    // Raw samples on standard output are left to the signal's own action, as
    // in any pipe.
    const bool stoppable = encoder && *options.output != "-";
    if (stoppable) {
        vorka::InstallShutdownSignals(&gStop, nullptr);
        // Past a file-size limit a write then fails (EFBIG) and is reported
        // like any other, instead of the signal ending the run mid-file.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    bool ok = live ? live->Send(text) : encoder->Send(text);
    if (ok && stoppable && gStop.load()) {
        ErrorLine("interrupted: the recording is removed");
        ok = false;
    }
    if (echoFile) {
        const std::string& echo = live ? live->echo() : encoder->echo();
        bool written = std::fwrite(echo.data(), 1, echo.size(), echoFile) == echo.size();
        written = std::fclose(echoFile) == 0 && written;
        if (ok && !written) {
            ErrorLine("cannot write '" + *options.echo + "': " + std::strerror(errno));
            ok = false;
        }
    }
    if (!ok) {
        if (encoder && encoder->OutputTouched()) RemoveOutput(*options.output);
        if (live && !live->OutputTouched().empty()) RemoveOutput(live->OutputTouched());
        vorka::ClearUnfinishedFile();
        if (options.echo) RemoveOutput(*options.echo);
        return kExitFailure;
    }
    vorka::ClearUnfinishedFile();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
