// Decodes every signal in the passband: the wide spectrum and the signal
// finder say where signals are, one channel receiver runs per signal, and a
// record comes out for each transmission.
//
// The decisions, at every analysis of the spectrum (each new one, several a
// second, unless findEvery says fewer):
// - a found signal no running receiver is on gets one, started at the found
//   frequency, if the analysis before found it too (within confirmHz) and
//   the latest spectrum (not only the average) shows it; it
//   first hears the last few seconds of the band, so it catches the start of
//   the transmission the finder needed those seconds to see;
// - a receiver whose signal the finder has not seen for goneSeconds, or whose
//   carrier the latest spectra have not shown for carrierGoneSeconds, is
//   stopped and its record emitted; the receiver is kept idle for a while and
//   started again when a signal comes back within reuseHz of where it was;
// - two running receivers within mergeHz of each other have pulled onto one
//   signal: the one found on it without a break for less long is stopped
//   without a record;
// - text a receiver decodes while the spectrum shows no power at its
//   frequency (the latest spectrum, not the average) is held back: it is the
//   receiver decoding noise after the transmission ended, until its squelch
//   closes. Should the power come back, the held text is kept after all;
// - at the end of the input every running receiver's record is emitted.
// Records carry text only: a receiver that decoded nothing emits none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/band/channel_receiver.h"
#include "core/band/record.h"
#include "core/band/signal_finder.h"
#include "core/band/spectrum.h"

namespace vorka::band {

struct BandDecoderOptions {
    SignalMode mode = SignalMode::Bpsk;
    FinderOptions finder;     // its mode is set from the one above
    double goneSeconds = 4.0; // unseen this long: the transmission has ended
    // No power at a receiver's signal this long (in the latest spectra, not
    // the finder's average): the carrier has gone, and the record ends. A new
    // transmission there gets a receiver of its own, which hears the band only
    // from then on, so nothing of the one before comes into its record. (At
    // 1 s slow fading, 0.1 to 0.2 Hz, split a weak signal's transmission at
    // its deeper fades several times as often.)
    double carrierGoneSeconds = 1.5;
    double matchHz = 10.0;         // a found signal this close is the receiver's
    double mergeHz = 3.0;          // two receivers this close are on one signal
    double reuseHz = 4.0;          // an idle receiver this close is started again
    double confirmHz = 1.5;        // a signal found twice running this close is one
    double keepIdleSeconds = 60.0; // idle receivers are kept this long
    double lookbackSeconds = 4.0;  // band a new receiver hears first
    // Power within presenceHz of a receiver, in the latest spectrum, below
    // this SNR (in 2500 Hz): nothing is on the air there.
    double presenceSnrDb = -15.0;
    double presenceHz = 20.0;
    std::size_t maxReceivers = 200;
    // The finder analyses every this many spectra (1: each one); the others
    // only go into its average and check the receivers' signals are still on.
    // A display can take 2 or 3 to save time: a signal is then seen that much later.
    std::size_t findEvery = 1;
    // Live: records also as text arrives (flagged partial), and the UTC of
    // each start from this clock (seconds since 1970 at the input's first sample).
    bool partialRecords = false;
    // A signal's partial records come at least this far apart (input
    // seconds), and only when its text has changed; 0: at every change. Each
    // carries the whole text so far, but for what came too lately to be sure
    // it was not noise after the carrier went (under half a second).
    double partialSeconds = 0.0;
    std::optional<double> utcOfStart;
};

class BandDecoder {
  public:
    using RecordSink = std::function<void(const BandRecord&)>;
    // Hears each new spectrum of the band once the decoder has acted on it
    // (found() is then that analysis's), for a display.
    using SpectrumSink = std::function<void(const WideSpectrum&)>;

    // sampleRate: Hz, positive. The factory makes receivers for this rate and
    // mode. Records go to sink as they are complete.
    BandDecoder(double sampleRate, BandDecoderOptions options, ChannelFactory factory,
                RecordSink sink);
    ~BandDecoder();

    void Feed(const int16_t* samples, std::size_t count);
    // The input has ended: emits the records of every running receiver.
    void Finish();
    // The input broke off (capture lost): every running receiver's record is
    // emitted as it stands, and decoding starts afresh with the next samples,
    // as at the start (no receiver, spectrum or average carries over).
    void Interrupt();
    // The next samples come this many seconds after the last ones (capture
    // lost for that long): interrupts, and the times after count the gap.
    void Skip(double gapSeconds);
    void SetSpectrumSink(SpectrumSink sink) { spectrumSink_ = std::move(sink); }

    // Input time: the samples fed and the gaps skipped.
    double seconds() const { return skipped_ + static_cast<double>(fed_) / rate_; }
    std::size_t running() const;
    // Receivers made so far (running, idle or stopped for good).
    std::size_t made() const { return made_; }
    // The signals of the latest analysis.
    const std::vector<FoundSignal>& found() const { return found_; }

  private:
    struct Slot;

    void FeedChunk(const int16_t* samples, std::size_t count);
    void Manage();
    void CheckPresence();
    // Power within presenceHz of the frequency in the latest spectrum, over
    // the noise there, and the noise in 2500 Hz; false before an analysis.
    bool ExcessAt(double frequencyHz, double& excess, double& noise2500) const;
    // The latest spectrum shows power within presenceHz of the frequency.
    bool PresentAt(double frequencyHz) const;
    // When the slot's carrier went, from how its power fell over the latest
    // spectra (the first of them without it is the latest); none when they
    // do not tell.
    std::optional<double> CarrierEndFromSpectra(const Slot& slot) const;
    void Start(Slot& slot, const FoundSignal& signal);
    void Stop(Slot& slot, bool emit);
    // A record with the slot's text, or its first length characters.
    void Emit(Slot& slot, bool partial, std::size_t length = std::string::npos);
    // A partial record when the text has changed and the last one is old enough.
    void MaybePartial(Slot& slot);

    double rate_;
    BandDecoderOptions options_;
    ChannelFactory factory_;
    RecordSink sink_;
    SpectrumSink spectrumSink_;
    WideSpectrum spectrum_;
    SignalFinder finder_;
    std::vector<int16_t> lookback_; // ring of the last lookbackSeconds
    std::size_t lookbackPos_ = 0;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<FoundSignal> found_;
    std::vector<FoundSignal> previous_;
    // Where and when (samples fed) carriers went and their records ended: a
    // receiver started near one of them hears the band only from then on.
    struct CarrierGone {
        double frequencyHz;
        uint64_t at;
    };
    std::vector<CarrierGone> gone_;
    uint64_t fed_ = 0;
    uint64_t resumedAt_ = 0; // fed_ at the latest interruption: no lookback reaches before it
    double skipped_ = 0.0;   // seconds of gaps
    std::size_t made_ = 0;
    std::size_t sinceFind_ = 0; // spectra since the latest analysis
};

} // namespace vorka::band
