// vorka-decode: runs a recording, or live capture from a sound device, through
// the receive chain and writes the decoded characters to standard output.
#include <array>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/rx/rate_plan.h"
#include "core/station/capture.h"
#include "core/station/host.h"
#include "core/station/ptt_choice.h"
#include "core/station/startup.h"
#include "core/station/station.h"
#include "platform/device_choice.h"
#include "platform/event_loop.h"
#include "platform/portaudio_devices.h"
#include "platform/shutdown_signals.h"
#include "platform/waker.h"
#include "platform/wav_reader.h"
#include "tools/band_picture_file.h"
#include "tools/cli_common.h"
#include "tools/decode_all.h"
#include "tools/decode_input.h"

// Turns a command line into one of four runs: listing devices, decoding the whole band, decoding
// one signal live, or decoding one signal from a recording. ParseOptions settles what may go
// together before anything is opened, and Run then picks the branch. Both one-signal runs prepare
// a Station through SetUpStation, feed it capture blocks, and after each step empty its queue of
// decoded characters to standard output with WriteDecoded. Messages and frequency reports go to
// standard error, so the decoded text stays unmixed. A signal sets gStop, which each of these two
// runs watches in its own way.
const char* const vorka::cli::kToolName = "vorka-decode";

namespace {

using namespace vorka::cli;

// Given to ParseCommandLine as the help text in place of one built from the options, which is why
// the options below are added without descriptions. An option added, renamed or given another
// default has to be changed here by hand as well.
constexpr const char* kUsage =
    R"(Usage: vorka-decode [options] FILE|-
       vorka-decode [options] --device NAME [--seconds N]
       vorka-decode --all [band options] FILE|-|--device NAME
       vorka-decode --list-devices

Decodes a recording with Vorka's receive chain, exactly as the program does
live, and writes the decoded characters to standard output: LF from the air
is dropped, CR is written as CR LF, every other code as the byte decoded.
With --device it decodes live from a sound device instead, writing each
character as it arrives.

FILE is any sound file libsndfile reads (WAV, FLAC, ...); of a multichannel
file the first channel is used. "-" reads standard input: a sound file when
it starts with the header of one (WAV, RF64, AIFF, AU, FLAC, Ogg, ...), else
raw signed 16-bit little-endian mono samples, which need --rate. A file with a header but
no samples is an empty recording: nothing is written, the exit status is 0.
A file that ends early is decoded as far as it goes.

Options (before or after FILE; --opt=VALUE or --opt VALUE):
  --mode bpsk|qpsk    modulation (default bpsk)
  --freq HZ           receive frequency (default 1000)
  --rate HZ           the recording's true sample rate, a calibration like the
                      sound card's rate in the setup (default: the file's rate)
  --squelch auto|off  squelch (default auto)
  --afc on|off        automatic frequency control (default on)
  --inverted          Inverted QPSK
  --narrow            narrow filter
  --lock-guard on|off with AFC on, the receive chain found resting beside a
                      carrier (half the symbol rate, a quarter for QPSK, one
                      symbol rate, or anywhere within 22 Hz with no signal
                      of its own) is retuned onto it (default on)
  --report-freq       also write the receive frequency to standard error:
                      "at T s: F Hz" after each whole second of the input,
                      and "end: F Hz" at its end
  --receiver seed|enhanced
                      the receive chain as the program has it (seed, the
                      default), or the enhanced receiver: matched filter,
                      phase tracking and soft decisions, reading weaker
                      signals; with --all, on every signal
  --device NAME       decode live from a sound device instead of FILE: a
                      PortAudio input by its exact name, its index (see
                      --list-devices) or part of its name; "default" is the
                      default input. file:PATH plays a sound file in real time
                      as if it came from the card, and decoding ends with it
  --seconds N         with --device: stop after N seconds (default: run until
                      interrupted with Ctrl-C, SIGTERM or SIGHUP)
  --list-devices      list the sound devices, one a line as
                      index: name (in N, out M, default rate R), and exit
  --help              show this help and exit
  --version           show the version and exit

With --all, every BPSK or QPSK signal in the passband is found and decoded
(--mode, --rate, --device and --seconds as above), and one record per
transmission is written, one a line, when the transmission ends or the
input does:
  --format text|json  text (the default): frequency, start time in seconds
                      from the start of the input, the sending station's
                      call or -, then the text with CR and LF as spaces,
                      other control codes as \xNN and a backslash doubled;
                      json: an object with freq (Hz), start and end
                      (seconds), snr (dB in 2500 Hz), mode, call (or null)
                      and text (bytes above 127 as Windows-1252)
  --min-freq HZ       look for signals centred at or above HZ (default 100)
  --max-freq HZ       ... and at or below HZ (default half the rate less 100)
  --waterfall OUT.png also draw the whole input's band waterfall into OUT.png:
                      time downwards, the frequency scale in Hz (from
                      --min-freq, default 0, to --max-freq, default 3000),
                      a label with frequency and call at each record's start
                      ("-" writes the PNG to standard output, not a
                      terminal, in place of the records); the scale again
                      every 750 lines, the time on the left (UTC with
                      --start-utc or live, else mm:ss from the start)
  --waterfall-height LINES
                      the picture's most lines (default 16384, at least 10):
                      when a recording reaches them, pairs of lines are
                      averaged into one, so it is drawn between half this
                      and this tall
  --waterfall-rate ROWS_PER_SECOND
                      the picture's lines a second, each the average of the
                      spectra of its time (default, and at most, one line per
                      spectrum: about 5.4 a second at 11025 Hz)
  --rig rigctld:HOST:PORT | hamlib:MODEL:DEVICE[:SPEED]
                      read the dial and mode from the rig (never keyed; read
                      again each second when live); each record then carries
                      rf_freq: dial + freq on USB, dial - freq on LSB, null
                      (text: "-", after the frequency) in any other mode
  --start-utc TIME    the UTC at which the recording starts, ISO 8601 as
                      2027-01-02T13:45:00Z (or with an offset, +01:00): JSON
                      records then carry utc, their start as a time of day
Live, JSON records also carry utc (the start, ISO 8601) and partial: records
marked partial come as the text arrives (at most once a second for each
signal), each with all of it so far, and a whole one when the transmission
ends or decoding stops.

The receive chain runs at 750 to 16000 Hz. A recording at another rate
(44.1 or 48 kHz, say) is resampled to 11025 Hz first; its true rate then
becomes a chain rate of rate x 11025 / file rate.

Live, --rate is the sound card's true rate (default 11025); the card is asked
for the nominal rate nearest it (11025, or a multiple of 500 Hz), and a file:
device is resampled to that rate. If the device cannot be opened, one line
"SOUNDCARD: ..." says why and the exit status is 1. If it fails while
decoding, the same line is printed, capture is retried once a second, and the
exit status will be 1.

The Varicode alphabet is alphabet.txt, looked for beside the program, in
$XDG_CONFIG_HOME/vorka (or ~/.config/vorka), then in the installed data
directory. If it cannot be loaded, "Cannot load ALPHABET.TXT file" is printed,
the recording is still decoded (every character then comes out as code 0),
and the exit status is 3.

What is decoded is written at once, so a pipe has it as it comes. Ctrl-C,
SIGTERM or SIGHUP stop the decode of a recording early: what was decoded is
written, with --all as whole records of the transmissions so far, and the
exit status is 128 + the signal's number.

Exit status: 0 decoded; 1 the recording or the device could not be read or
the output not written; 2 bad command line; 3 the alphabet could not be loaded.
)";

// What the command line asked for, with the defaults the usage text promises. The optionals keep
// "not given" apart from any value, which the checks between options depend on. band collects the
// options that belong to --all; its mode, rate, input, device, seconds and enhanced fields are
// filled in later by Run from the general options.
struct Options {
    int mode = vorka::ModeBpsk;
    double freq = 1000.0;
    std::optional<double> rate;
    // The sense is that of "off", so the word auto maps to 0 and off to 1 in ParseOptions.
    bool squelchOff = false;
    bool afc = true;
    bool inverted = false;
    bool narrow = false;
    bool lockGuard = true;
    bool reportFreq = false;
    vorka::ReceiverKind receiver = vorka::ReceiverKind::Standard;
    std::optional<std::string> input;
    std::optional<std::string> device;
    std::optional<double> seconds;
    bool listDevices = false;
    bool all = false;
    vorka::cli::BandRunOptions band;
};

// Fills options from the command line; the exit status when the tool is done.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    CLI::App app{"", kToolName};
    SetUpParser(app);
    std::string input;
    // The Option pointer is kept to ask later whether the argument was given, which the string
    // alone cannot tell from an empty one.
    const CLI::Option* inputGiven = app.add_option("FILE", input);
    app.add_option("--mode", options.mode)
        ->transform(Choice({{"bpsk", vorka::ModeBpsk}, {"qpsk", vorka::ModeQpsk}}));
    app.add_option("--freq", options.freq)->check(PositiveNumber(" of Hz"));
    app.add_option("--rate", options.rate)->check(PositiveNumber(" of Hz"));
    app.add_option("--squelch", options.squelchOff)->transform(Choice({{"auto", 0}, {"off", 1}}));
    app.add_option("--afc", options.afc)->transform(Choice({{"on", 1}, {"off", 0}}));
    app.add_flag("--inverted", options.inverted);
    app.add_flag("--narrow", options.narrow);
    app.add_option("--lock-guard", options.lockGuard)->transform(Choice({{"on", 1}, {"off", 0}}));
    app.add_flag("--report-freq", options.reportFreq);
    // Choice maps words to ints, so the enumerators are cast; the parser converts the number back
    // into the enum.
    app.add_option("--receiver", options.receiver)
        ->transform(Choice({{"seed", static_cast<int>(vorka::ReceiverKind::Standard)},
                            {"enhanced", static_cast<int>(vorka::ReceiverKind::Enhanced)}}));
    app.add_option("--device", options.device)->check(DeviceName());
    app.add_option("--seconds", options.seconds)->check(PositiveNumber(""));
    app.add_flag("--list-devices", options.listDevices);
    app.add_flag("--all", options.all);
    // An int first, because the words map to numbers; it becomes a RecordFormat only under --all.
    int format = 0;
    const CLI::Option* formatGiven =
        app.add_option("--format", format)->transform(Choice({{"text", 0}, {"json", 1}}));
    app.add_option("--min-freq", options.band.minFreq)->check(PositiveNumber(" of Hz"));
    app.add_option("--max-freq", options.band.maxFreq)->check(PositiveNumber(" of Hz"));
    app.add_option("--waterfall", options.band.waterfall);
    app.add_option("--waterfall-rate", options.band.waterfallRate)
        ->check(PositiveNumber(" of rows a second"));
    // from_chars must use up the whole text, so "500.5" and "500px" are refused. The upper limit
    // is 1048576 lines.
    app.add_option("--waterfall-height", options.band.waterfallHeight)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                int lines = 0;
                const char* end = value.data() + value.size();
                const auto [stop, ec] = std::from_chars(value.data(), end, lines);
                if (!value.empty() && ec == std::errc() && stop == end &&
                    lines >= BandPictureFile::kMinMaxRows && lines <= (1 << 20))
                    return {};
                return "must be a whole number of lines from " +
                       std::to_string(BandPictureFile::kMinMaxRows) + " to " +
                       std::to_string(1 << 20) + ", not '" + value + "'";
            },
            ""));
    // ParsePttChoice also serves other ways of keying, so a text it accepts is taken only when its
    // method is one of the two that talk to a rig and can report a dial frequency.
    app.add_option("--rig", options.band.rig)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                vorka::PttChoice choice;
                std::string error;
                if (vorka::ParsePttChoice(value, choice, error) &&
                    (choice.method == vorka::PttMethod::Rigctld ||
                     choice.method == vorka::PttMethod::Cat))
                    return {};
                return "must be rigctld:HOST:PORT or hamlib:MODEL:DEVICE[:SPEED], not '" + value +
                       "'";
            },
            ""));
    // Kept as text and parsed below, so that a bad time gets a message of its own, and only once
    // --all is known to be given.
    std::string startUtc;
    const CLI::Option* startUtcGiven = app.add_option("--start-utc", startUtc);
    // The lambda words the error for a second positional argument; it captures by reference
    // because input is filled while the parser runs.
    if (const auto status = ParseCommandLine(app, argc, argv, kUsage, [&](const std::string& arg) {
            return "more than one input given ('" + input + "' and '" + arg + "')";
        }))
        return status;
    if (inputGiven->count() > 0) options.input = input;

    // Every refused combination ends through this helper, with one line and the usage status.
    auto usage = [](const std::string& error) {
        ErrorLine(error);
        return kExitUsage;
    };
    // Listing needs no input, so it leaves before the checks that would ask for one; options given
    // along with it are ignored.
    if (options.listDevices) return std::nullopt;
    if (options.all) {
        // These set up the receiver for one signal. The test is on being given, not on the value,
        // so even --freq 1000, the default, is refused with --all. --receiver is not in the list
        // because it applies to the band too.
        for (const char* name : {"--freq", "--squelch", "--afc", "--inverted", "--narrow",
                                 "--lock-guard", "--report-freq"})
            if (app.count(name) > 0) return usage(std::string(name) + " does not go with --all");
        if (startUtcGiven->count() > 0) {
            double utc = 0.0;
            if (!ParseUtc(startUtc, utc))
                return usage("--start-utc must be a UTC time such as 2027-01-02T13:45:00Z, not '" +
                             startUtc + "'");
            // A recording does not say when it was made, so its start may be told; a live run
            // knows the time itself, and two sources could disagree.
            if (options.device)
                return usage(
                    "--start-utc goes with a recording: live records carry the clock's UTC");
            options.band.startUtc = utc;
        }
        // Tested here, before any decoding, because the PNG's binary bytes would garble a
        // terminal.
        if (options.band.waterfall && *options.band.waterfall == "-" && ::isatty(STDOUT_FILENO))
            return usage("--waterfall - writes a PNG, not for a terminal: send standard output "
                         "to a file or a pipe");
        if (options.band.waterfallRate && !options.band.waterfall)
            return usage("--waterfall-rate goes with --waterfall");
        if (options.band.waterfallHeight && !options.band.waterfall)
            return usage("--waterfall-height goes with --waterfall");
        options.band.format = format == 1 ? RecordFormat::Json : RecordFormat::Text;
        std::string error;
        // Runs after the format and the start time have been stored, so that it sees them. rate,
        // device and the other general options have not been copied into band yet; Run does that
        // later.
        if (!CheckBandOptions(options.band, error)) return usage(error);
    } else if (formatGiven->count() > 0 || options.band.minFreq || options.band.maxFreq ||
               options.band.waterfall || options.band.waterfallRate ||
               options.band.waterfallHeight || options.band.rig || startUtcGiven->count() > 0) {
        // Refused and not ignored, so that a forgotten --all does not pass for a plain decode.
        return usage(
            "--format, --min-freq, --max-freq, --waterfall, --rig and --start-utc go with --all");
    }
    // From here the checks hold for both kinds of run. --device stands in for FILE, so exactly one
    // of the two has to be present.
    if (options.device) {
        if (options.input) return usage("give either a recording or --device, not both");
        if (options.reportFreq) return usage("--report-freq goes with a recording");
        return std::nullopt;
    }
    // Reached only without a device: a recording ends by itself and takes no time limit.
    if (options.seconds) return usage("--seconds goes with --device");
    if (!options.input)
        return usage(
            "no input given: name a recording, - for standard input, or --device (try --help)");
    return std::nullopt;
}

// Receive-log byte format: LF from the air dropped, CR as CR LF.
void AppendLogByte(std::string& out, uint8_t c) {
    if (c == 10) return;
    if (c == 13)
        out += "\r\n";
    else
        out += static_cast<char>(c);
}

// Starts the station as the options ask, saying so when the alphabet cannot
// be loaded; false, after an error line, when the rate is refused.
bool SetUpStation(vorka::Station& station, const Options& options, double sampleRate,
                  bool& alphabetLoaded) {
    // Mode, squelch and AFC are put in place before StartStation, so the station starts with them.
    station.OperatingMode = options.mode;
    station.controls.SqGpBoxIndex = options.squelchOff ? 1 : 0;
    station.controls.AfcChecked = options.afc;
    // The lambda is called on the spot and builds the settings startup receives. Four fields come
    // from the options; the others keep the defaults of StoredSettings.
    const vorka::StartupResult started = vorka::StartStation(station, ToolStartup([&] {
                                                                 vorka::StoredSettings s;
                                                                 s.SampleRate = sampleRate;
                                                                 s.InvertQpsk = options.inverted;
                                                                 s.NarrowFilter = options.narrow;
                                                                 s.Frequency = options.freq;
                                                                 return s;
                                                             }()));
    // These two are not among the fields filled in above, so they are written into the station's
    // settings directly, once startup is over.
    station.settings.Receiver = options.receiver;
    station.settings.LockGuardOn = options.lockGuard;
    alphabetLoaded = started.alphabetLoaded;
    // Not a reason to stop: decoding goes on without the alphabet, and the flag handed back turns
    // the exit status into kExitAlphabet at the end.
    if (!alphabetLoaded) SayAlphabetNotLoaded();
    if (started.rateRefused) {
        ErrorLine("the receive chain refused the sample rate " + FormatHz(sampleRate) + " Hz");
        return false;
    }
    station.ResetRxAverages();
    return true;
}

// Goes to standard error, so a pipe reading the decoded text does not receive it.
void ReportFrequency(const std::string& when, double hz) {
    std::fprintf(stderr, "%s: %.2f Hz\n", when.c_str(), hz);
}

// Writes the characters decoded so far; false when standard output fails.
bool WriteDecoded(vorka::Station& station) {
    std::string text;
    uint8_t c = 0;
    while (station.varicode.RxCharPop(c))
        AppendLogByte(text, c);
    return WriteOutput(text);
}

// Opens the device, hands control to RunLoop until a signal, the time limit, a failed write or the
// end of a played file, then takes everything down in reverse. The order of the exit checks is the
// order of importance: lost output first, then a device failure, then a missing alphabet.
int RunLive(const Options& options) {
    const double rate = options.rate.value_or(kDefaultLiveRate);
    if (!LiveRateAccepted(rate)) return kExitUsage;
    // Samples at a given rate hold frequencies only up to half of it: at the default 11025 Hz the
    // limit is 5512.5 Hz, and a receive frequency of exactly that is refused.
    if (options.freq >= rate / 2.0) {
        ErrorLine("--freq " + FormatHz(options.freq) + " Hz is not below half the sample rate (" +
                  FormatHz(rate / 2.0) + " Hz)");
        return kExitUsage;
    }

    // Prints station messages as they come and also has a count of them, which is read after the
    // loop.
    ErrorLineHost host;
    vorka::Station station(host);
    bool alphabetLoaded = false;
    if (!SetUpStation(station, options, rate, alphabetLoaded)) return kExitFailure;

    // Declared ahead of the capture device, which is given a reference to it, and so destroyed
    // after it.
    vorka::Waker waker;
    const std::unique_ptr<vorka::LiveCapture> capture =
        vorka::MakeCaptureDevice(*options.device, waker);
    station.AttachDevices(capture.get(), nullptr, nullptr);
    station.OpenCapture();
    // An open failure shows only as a missing handle, so it has to be looked for here.
    if (!station.sound.CaptureHandle) return kExitFailure; // the station has said why

    // Stored before the handlers are installed, so that a signal arriving straight afterwards
    // finds the waker in place.
    gLoopWaker.store(&waker);
    vorka::InstallShutdownSignals(&gStop, &WakeLoop);

    bool writeFailed = false;
    vorka::LoopOptions loop;
    loop.stop = &gStop;
    loop.seconds = options.seconds;
    // Decoded characters go out after every pump of the loop, which is what makes the text appear
    // as it arrives. A failure is only noted here; the done test below ends the loop.
    loop.afterPump = [&] {
        if (!WriteDecoded(station)) writeFailed = true;
    };
    // Finished() covers a file: device that has played to its end. A real sound card runs on until
    // a signal or --seconds.
    loop.done = [&] { return writeFailed || capture->Finished(); };
    vorka::RunLoop(station, waker, {capture.get()}, loop);
    station.CloseCapture();
    // The station was declared before the capture device and outlives it on return, so its pointer
    // is cleared while the device still exists.
    station.AttachDevices(nullptr, nullptr, nullptr);
    // The waker is local to this function; the global pointer must not outlast it.
    gLoopWaker.store(nullptr);

    if (writeFailed) {
        ErrorLine(std::string("cannot write the decoded text: ") + std::strerror(errno));
        return kExitFailure;
    }
    // Lost blocks are gaps in the input, not a failure: they are reported but leave the exit
    // status as it is.
    if (capture->overruns() > 0)
        ErrorLine("warning: " + std::to_string(capture->overruns()) +
                  " capture blocks were lost (the decoder fell behind)");
    // Any station message counts, even if capture recovered afterwards, so a script can tell that
    // the text may have holes.
    if (host.messages > 0) return kExitFailure; // the device failed on the way
    // A signal is the ordinary way to end a live run, so it gives 0 here and not 128 plus its
    // number as for a recording.
    return alphabetLoaded ? 0 : kExitAlphabet;
}

// Chooses the run, and carries out the decode of a recording itself. That run has no event loop:
// it reads, decodes and writes block by block as fast as the machine allows, and looks at gStop
// between blocks.
int Run(int argc, char** argv) {
    Options options;
    if (const auto status = ParseOptions(argc, argv, options)) return *status;
    if (options.listDevices) return ListDevices();
    if (options.all) {
        // The general options are copied over here because the parser stored them outside band.
        // With a device there is no input, and the path is left empty.
        vorka::cli::BandRunOptions& band = options.band;
        band.mode = options.mode == vorka::ModeQpsk ? vorka::band::SignalMode::Qpsk
                                                    : vorka::band::SignalMode::Bpsk;
        band.rate = options.rate;
        band.input = options.input.value_or("");
        band.device = options.device;
        band.seconds = options.seconds;
        // The band run knows the receiver only as a flag, so the enum is reduced to one.
        band.enhanced = options.receiver == vorka::ReceiverKind::Enhanced;
        return RunBand(band);
    }
    if (options.device) return RunLive(options);

    int status = 0;
    std::optional<ChainRecording> recording = OpenForChain(*options.input, options.rate, status);
    if (!recording) return status;
    const double sampleRate = recording->sampleRate;
    // Compared with the chain's rate, not the file's. A 48 kHz file runs at 11025 Hz, so --freq
    // 6000 is refused although the file itself could hold that frequency.
    if (options.freq >= sampleRate / 2.0) {
        ErrorLine("--freq " + FormatHz(options.freq) + " Hz is not below half the sample rate (" +
                  FormatHz(sampleRate / 2.0) + " Hz)");
        return kExitUsage;
    }
    // Comes after the frequency check, so that no conversion is started for a run that is about to
    // be refused, and before the first Read below.
    if (!StartResampling(*recording, status)) return status;
    vorka::RecordingReader& reader = recording->reader;

    vorka::HeadlessHost host;
    vorka::Station station(host);
    bool alphabetLoaded = false;
    if (!SetUpStation(station, options, sampleRate, alphabetLoaded)) return kExitFailure;

    // A stop signal ends the decode between blocks, what was decoded written.
    vorka::InstallShutdownSignals(&gStop, nullptr);
    std::array<int16_t, vorka::kCaptureBlockSamples> block{};
    std::array<uint8_t, vorka::kCaptureBlockBytes> bytes{};
    bool writeFailed = false;
    std::size_t n = 0;
    uint64_t samples = 0;
    uint64_t reported = 0; // whole seconds
    // The read stands last in the condition, so after a failed write or a signal no further block
    // is taken. The last block may be shorter than the array; n carries its true length from here
    // on.
    while (!writeFailed && !gStop.load() && (n = reader.Read(block.data(), block.size())) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            // The station takes capture data as bytes, low byte first, as a sound card delivers
            // it. The sample -2 is 0xFFFE and becomes 0xFE, 0xFF.
            const auto u = static_cast<uint16_t>(block[i]);
            bytes[2 * i] = static_cast<uint8_t>(u & 0xFFu);
            bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        }
        // Two bytes a sample, and only the part just filled: after a short last block the array
        // still holds older samples behind it.
        vorka::CaptureBlockDone(station, bytes.data(), static_cast<uint32_t>(2 * n));
        if (!WriteDecoded(station)) writeFailed = true;
        // Counted as the chain sees them, after any resampling, and so compared with the chain's
        // rate below. At 11025 Hz second 1 is reported by the block that brings the count to 11025
        // or more; a block that passes several whole seconds reports each of them.
        samples += n;
        // A frequency as the block ending past a whole second left it.
        for (; options.reportFreq && samples >= static_cast<uint64_t>((reported + 1) * sampleRate);
             ++reported)
            ReportFrequency("at " + std::to_string(reported + 1) + " s", station.RxFreq());
    }
    // Written after every ending, also when the input is empty or the decode was stopped or could
    // not write.
    if (options.reportFreq) ReportFrequency("end", station.RxFreq());
    if (writeFailed) {
        ErrorLine(std::string("cannot write the decoded text: ") + std::strerror(errno));
        return kExitFailure;
    }
    // A failed write outranks the signal, and the signal outranks a read error. A decode that was
    // stopped is thus reported as stopped, with the text so far already written.
    if (gStop.load()) return StoppedBySignal();
    // Read returns 0 at the end and on failure alike, so the reader is asked which it was. The
    // text decoded before the failure has already gone out.
    if (!reader.readError().empty()) {
        ErrorLine(*options.input + ": " + reader.readError());
        return kExitFailure;
    }
    return alphabetLoaded ? 0 : kExitAlphabet;
}

} // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
