#include "core/band/band_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "core/band/callsign.h"

namespace vorka::band {

namespace {

// Receivers are fed in pieces this long, so squelch times are this exact.
constexpr std::size_t kPieceSamples = 256;
// Spectra a slot's power is kept for: the four that overlap a carrier's end
// and four before them, wholly on the air.
constexpr std::size_t kPowerHistory = 8;

// Share of a Hann window's weight (squared, as power goes) in its first
// fraction u of the window.
double HannPowerShare(double u) {
    u = std::clamp(u, 0.0, 1.0);
    const double a = 2.0 * std::numbers::pi * u;
    return (0.375 * u - std::sin(a) / (4.0 * std::numbers::pi) +
            std::sin(2.0 * a) / (32.0 * std::numbers::pi)) /
           0.375;
}

FinderOptions FinderFor(const BandDecoderOptions& options) {
    FinderOptions finder = options.finder;
    finder.mode = options.mode;
    return finder;
}

} // namespace

struct BandDecoder::Slot {
    std::unique_ptr<ChannelReceiver> rx;
    bool running = false;
    double startedAt = 0.0;
    double heardFrom = 0.0; // the receiver's input begins here (its lookback)
    double lastSeen = 0.0;
    std::optional<double> matchedSince; // found at every analysis since then
    double idleSince = 0.0;
    double lastFrequency = 0.0;
    std::optional<double> firstOpen;
    std::optional<double> lastOpen;
    double snrDb = -100.0;
    double frequencySum = 0.0; // the finder's, while on the signal
    std::size_t frequencyCount = 0;
    double lockedSum = 0.0; // the receiver's own, while its squelch is open
    std::size_t lockedCount = 0;
    double foundHz = 0.0; // where the finder saw its signal last
    std::string text;
    SenderCallsignReader callsign; // of text
    // Decoded while the spectrum showed nothing at the receiver's frequency.
    std::string held;
    std::vector<double> arrivals; // when each character of text came
    bool silent = false;
    std::optional<double> carrierEnd; // while silent: when the power went
    // The power at the signal in the latest spectra, newest first (see CheckPresence).
    std::array<double, kPowerHistory> power{};
    std::size_t powers = 0;          // spectra in it, up to kPowerHistory
    std::optional<double> partialAt; // when the last partial record came
    std::string partialText;         // and the text it carried
};

BandDecoder::BandDecoder(double sampleRate, BandDecoderOptions options, ChannelFactory factory,
                         RecordSink sink)
    : rate_(sampleRate), options_(options), factory_(std::move(factory)), sink_(std::move(sink)),
      spectrum_(sampleRate),
      finder_(spectrum_.bins(), spectrum_.binHz(),
              static_cast<double>(spectrum_.hop()) / sampleRate, FinderFor(options)) {
    if (!factory_) throw std::invalid_argument("band decoder needs a receiver factory");
    const double lookback = std::max(0.0, options.lookbackSeconds) * sampleRate;
    lookback_.assign(static_cast<std::size_t>(std::ceil(lookback)), 0);
}

BandDecoder::~BandDecoder() = default;

std::size_t BandDecoder::running() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s->running; }));
}

void BandDecoder::Feed(const int16_t* samples, std::size_t count) {
    std::size_t pos = 0;
    while (pos < count) {
        const std::size_t taken = spectrum_.Feed(samples + pos, count - pos);
        FeedChunk(samples + pos, taken);
        pos += taken;
        if (spectrum_.FrameReady()) {
            finder_.AddSpectrum(spectrum_.power());
            const bool analyse = ++sinceFind_ >= std::max<std::size_t>(1, options_.findEvery);
            if (analyse) {
                sinceFind_ = 0;
                previous_ = std::move(found_);
                found_ = finder_.Find();
            }
            CheckPresence();
            if (analyse) Manage();
            if (spectrumSink_) spectrumSink_(spectrum_);
        }
    }
}

void BandDecoder::FeedChunk(const int16_t* samples, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kPieceSamples, count - done);
        const double begin = seconds();
        fed_ += n;
        const double end = seconds();
        for (auto& slot : slots_) {
            if (!slot->running) continue;
            slot->rx->Feed(samples + done, n);
            if (slot->rx->SquelchOpen()) {
                if (!slot->firstOpen) slot->firstOpen = begin;
                slot->lastOpen = end;
            }
            slot->rx->TakeText(slot->silent ? slot->held : slot->text);
            slot->arrivals.resize(slot->text.size(), end);
            MaybePartial(*slot);
        }
        if (!lookback_.empty()) {
            for (std::size_t i = 0; i < n; ++i) {
                lookback_[lookbackPos_] = samples[done + i];
                lookbackPos_ = lookbackPos_ + 1 == lookback_.size() ? 0 : lookbackPos_ + 1;
            }
        }
        done += n;
    }
}

void BandDecoder::Start(Slot& slot, const FoundSignal& signal) {
    const double now = seconds();
    slot.rx->Start(signal.frequencyHz);
    slot.running = true;
    slot.startedAt = now;
    slot.lastSeen = now;
    slot.matchedSince = now;
    slot.firstOpen.reset();
    slot.lastOpen.reset();
    slot.snrDb = signal.snrDb;
    slot.frequencySum = signal.frequencyHz;
    slot.frequencyCount = 1;
    slot.lockedSum = 0.0;
    slot.lockedCount = 0;
    slot.foundHz = signal.frequencyHz;
    slot.text.clear();
    slot.held.clear();
    slot.arrivals.clear();
    slot.silent = false;
    slot.carrierEnd.reset();
    slot.partialAt.reset();
    slot.partialText.clear();
    slot.powers = 0;

    // The band of the last seconds, oldest first, in pieces like the live feed;
    // from where a carrier near this one went, if that was later.
    uint64_t heard = std::min<uint64_t>(fed_ - resumedAt_, static_cast<uint64_t>(lookback_.size()));
    for (const CarrierGone& g : gone_)
        if (std::fabs(g.frequencyHz - signal.frequencyHz) < options_.matchHz)
            heard = std::min(heard, fed_ - g.at);
    const auto held = static_cast<std::size_t>(heard);
    slot.heardFrom = now - static_cast<double>(held) / rate_;
    std::vector<int16_t> past(held);
    if (held > 0) {
        const std::size_t size = lookback_.size();
        const std::size_t first = (lookbackPos_ + size - held) % size;
        for (std::size_t i = 0; i < held; ++i)
            past[i] = lookback_[(first + i) % size];
    }
    for (std::size_t done = 0; done < held;) {
        const std::size_t n = std::min(kPieceSamples, held - done);
        const double begin = now - static_cast<double>(held - done) / rate_;
        const double end = begin + static_cast<double>(n) / rate_;
        slot.rx->Feed(past.data() + done, n);
        if (slot.rx->SquelchOpen()) {
            if (!slot.firstOpen) slot.firstOpen = begin;
            slot.lastOpen = end;
        }
        done += n;
    }
    slot.rx->TakeText(slot.text);
    slot.arrivals.resize(slot.text.size(), now);
    MaybePartial(slot);
}

void BandDecoder::MaybePartial(Slot& slot) {
    if (!options_.partialRecords) return;
    const double now = seconds();
    if (slot.partialAt && now - *slot.partialAt < options_.partialSeconds) return;
    // Only text that is there to stay: once the carrier goes, what came after
    // its end (and the receiver's delay) is dropped, and the spectrum that
    // tells comes at most a window after the end.
    const double window = static_cast<double>(spectrum_.size()) / rate_;
    const double settled = now - std::max(0.0, window - slot.rx->TextDelaySeconds());
    std::size_t length = slot.text.size();
    while (length > 0 && slot.arrivals[length - 1] > settled)
        --length;
    if (length == 0) return;
    if (length == slot.partialText.size() && slot.text.compare(0, length, slot.partialText) == 0)
        return;
    slot.partialAt = now;
    slot.partialText.assign(slot.text, 0, length);
    Emit(slot, true, length);
}

void BandDecoder::Stop(Slot& slot, bool emit) {
    if (emit && !slot.text.empty()) Emit(slot, false);
    slot.running = false;
    slot.idleSince = seconds();
    slot.lastFrequency = slot.rx->Frequency();
    slot.text.clear();
    slot.held.clear();
    slot.arrivals.clear();
    slot.partialText.clear();
}

bool BandDecoder::ExcessAt(double frequencyHz, double& excess, double& noise2500) const {
    const std::vector<double>& noise = finder_.noise();
    const std::vector<float>& power = spectrum_.power();
    if (noise.size() != power.size() || power.size() < 3) return false; // no analysis yet
    const double binHz = spectrum_.binHz();
    const double top = static_cast<double>(power.size() - 2);
    const auto lo = static_cast<std::size_t>(
        std::clamp(std::ceil((frequencyHz - options_.presenceHz) / binHz), 1.0, top));
    const auto hi = static_cast<std::size_t>(
        std::clamp(std::floor((frequencyHz + options_.presenceHz) / binHz), 1.0, top));
    excess = 0.0;
    double noiseSum = 0.0;
    for (std::size_t k = lo; k <= hi; ++k) {
        excess += static_cast<double>(power[k]) - noise[k];
        noiseSum += noise[k];
    }
    noise2500 = noiseSum / static_cast<double>(hi - lo + 1) * 2500.0 / binHz;
    return true;
}

bool BandDecoder::PresentAt(double frequencyHz) const {
    double excess = 0.0;
    double noise2500 = 0.0;
    if (!ExcessAt(frequencyHz, excess, noise2500)) return false;
    return noise2500 > 0.0 && excess >= std::pow(10.0, options_.presenceSnrDb / 10.0) * noise2500;
}

std::optional<double> BandDecoder::CarrierEndFromSpectra(const Slot& slot) const {
    // The spectra overlap by three quarters: the four newest saw the end,
    // the four before them the carrier throughout, at its full power.
    const std::size_t overlap = spectrum_.size() / spectrum_.hop();
    if (slot.powers < kPowerHistory || 2 * overlap != kPowerHistory) return std::nullopt;
    double full = 0.0;
    for (std::size_t j = overlap; j < kPowerHistory; ++j)
        full += slot.power[j];
    full /= static_cast<double>(kPowerHistory - overlap);
    if (!(full > 0.0)) return std::nullopt;
    // The end within the newest window that best explains how the power fell:
    // a spectrum whose window ends at t holds the share of its weight before the end.
    const double length = static_cast<double>(spectrum_.size()) / rate_;
    const double hop = static_cast<double>(spectrum_.hop()) / rate_;
    const double now = seconds();
    constexpr int kSteps = 400;
    double best = now - length;
    double bestMiss = -1.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double end = now - length + length * i / kSteps;
        double miss = 0.0;
        for (std::size_t j = 0; j < overlap; ++j) {
            const double windowEnd = now - static_cast<double>(j) * hop;
            const double d =
                slot.power[j] - full * HannPowerShare((end - (windowEnd - length)) / length);
            miss += d * d;
        }
        if (bestMiss < 0.0 || miss < bestMiss) {
            bestMiss = miss;
            best = end;
        }
    }
    return best;
}

void BandDecoder::CheckPresence() {
    if (finder_.noise().size() != spectrum_.power().size()) return; // no analysis yet
    const double now = seconds();
    // A transmission that ended inside a spectrum's window still shows in it
    // until its end is this far behind the window's end (the Hann window's
    // first tenth weighs too little to show).
    const double offLag = 0.8 * static_cast<double>(spectrum_.size()) / spectrum_.sampleRate();
    for (auto& slot : slots_) {
        if (!slot->running) continue;
        // Where the signal was, not where the receiver is: on noise its AFC
        // may wander off towards a neighbour.
        double excess = 0.0;
        double noise2500 = 0.0;
        (void)ExcessAt(slot->foundHz, excess, noise2500);
        const bool present =
            noise2500 > 0.0 && excess >= std::pow(10.0, options_.presenceSnrDb / 10.0) * noise2500;
        std::copy_backward(slot->power.begin(), slot->power.end() - 1, slot->power.end());
        slot->power[0] = excess;
        slot->powers = std::min(slot->powers + 1, kPowerHistory);
        if (present) {
            slot->text += slot->held;
            slot->arrivals.resize(slot->text.size(), now);
            slot->held.clear();
            slot->carrierEnd.reset();
        } else if (!slot->silent) {
            // The power went before this spectrum's window ended: what came
            // after that and the receiver's delay is noise, held back. Where
            // the spectra tell, the end is where the fall of the power says
            // (wherever the spectra fall on it); else about where the window
            // weighs too little to show it.
            const double end =
                std::max(slot->heardFrom, CarrierEndFromSpectra(*slot).value_or(now - offLag));
            const double cut = end + slot->rx->TextDelaySeconds();
            std::size_t keep = slot->text.size();
            while (keep > 0 && slot->arrivals[keep - 1] > cut)
                --keep;
            slot->held = slot->text.substr(keep) + slot->held;
            slot->text.resize(keep);
            slot->arrivals.resize(keep);
            slot->carrierEnd = end;
        }
        slot->silent = !present;
        if (slot->silent && slot->carrierEnd &&
            now - *slot->carrierEnd >= options_.carrierGoneSeconds) {
            gone_.push_back({slot->foundHz, fed_});
            Stop(*slot, true);
        }
    }
    // Only those a new receiver's lookback can still reach are kept.
    std::erase_if(gone_, [this](const CarrierGone& g) {
        return static_cast<double>(fed_ - g.at) > static_cast<double>(lookback_.size());
    });
}

void BandDecoder::Emit(Slot& slot, bool partial, std::size_t length) {
    BandRecord record;
    // A receiver that has locked knows the carrier best; the finder's centre
    // can lean towards a strong neighbour.
    record.frequencyHz = slot.lockedCount > 0
                             ? slot.lockedSum / static_cast<double>(slot.lockedCount)
                             : slot.frequencySum / static_cast<double>(slot.frequencyCount);
    record.startSeconds = slot.firstOpen.value_or(slot.heardFrom);
    record.endSeconds = slot.lastOpen.value_or(seconds());
    if (slot.carrierEnd) record.endSeconds = std::min(record.endSeconds, *slot.carrierEnd);
    record.endSeconds = std::max(record.endSeconds, record.startSeconds);
    record.snrDb = slot.snrDb;
    record.mode = options_.mode;
    const std::string_view text = std::string_view(slot.text).substr(0, length);
    record.call = slot.callsign.Read(text);
    record.text = text;
    record.partial = partial;
    if (options_.utcOfStart) record.utc = UtcText(*options_.utcOfStart + record.startSeconds);
    if (sink_) sink_(record);
}

void BandDecoder::Manage() {
    const double now = seconds();

    // A running receiver is on a found signal when it is within matchHz of
    // it; more than one may be (they are merged below), and a found signal
    // with no receiver on it gets one.
    std::vector<bool> signalTaken(found_.size(), false);
    for (auto& slot : slots_) {
        if (!slot->running) continue;
        const double f = slot->rx->Frequency();
        std::optional<std::size_t> nearest;
        for (std::size_t k = 0; k < found_.size(); ++k) {
            const double d = std::fabs(found_[k].frequencyHz - f);
            if (d >= options_.matchHz) continue;
            signalTaken[k] = true;
            if (!nearest || d < std::fabs(found_[*nearest].frequencyHz - f)) nearest = k;
        }
        if (!nearest) {
            slot->matchedSince.reset();
            continue;
        }
        const FoundSignal& signal = found_[*nearest];
        slot->lastSeen = now;
        if (!slot->matchedSince) slot->matchedSince = now;
        slot->snrDb = std::max(slot->snrDb, signal.snrDb);
        slot->frequencySum += signal.frequencyHz;
        ++slot->frequencyCount;
        if (slot->rx->SquelchOpen() && !slot->silent) {
            slot->lockedSum += f;
            ++slot->lockedCount;
        }
        slot->foundHz = signal.frequencyHz;
    }

    // Signals gone for long enough end their transmissions.
    for (auto& slot : slots_)
        if (slot->running && now - slot->lastSeen >= options_.goneSeconds) Stop(*slot, true);

    // Two receivers on one signal: the one that has stayed on it longer goes
    // on (the other was away, beside it or on noise, for a while); on a tie
    // the one with more text.
    for (std::size_t a = 0; a < slots_.size(); ++a) {
        for (std::size_t b = a + 1; b < slots_.size(); ++b) {
            Slot& sa = *slots_[a];
            Slot& sb = *slots_[b];
            if (!sa.running || !sb.running) continue;
            if (std::fabs(sa.rx->Frequency() - sb.rx->Frequency()) >= options_.mergeHz) continue;
            const double sinceA = sa.matchedSince.value_or(now + 1.0);
            const double sinceB = sb.matchedSince.value_or(now + 1.0);
            const bool keepA =
                sinceA < sinceB || (sinceA == sinceB && sa.text.size() >= sb.text.size());
            Slot& keep = keepA ? sa : sb;
            Slot& drop = keepA ? sb : sa;
            keep.startedAt = std::min(keep.startedAt, drop.startedAt);
            keep.heardFrom = std::min(keep.heardFrom, drop.heardFrom);
            if (drop.firstOpen && (!keep.firstOpen || *drop.firstOpen < *keep.firstOpen))
                keep.firstOpen = drop.firstOpen;
            keep.lastSeen = std::max(keep.lastSeen, drop.lastSeen);
            keep.snrDb = std::max(keep.snrDb, drop.snrDb);
            Stop(drop, false);
        }
    }

    // New signals: an idle receiver that was there, else a new one.
    for (std::size_t k = 0; k < found_.size(); ++k) {
        if (signalTaken[k]) continue;
        if (running() >= options_.maxReceivers) break;
        const FoundSignal& signal = found_[k];
        // The average still shows a signal that has just ended, and the gap
        // between two that have: nothing is started where the latest
        // spectrum shows nothing.
        if (!PresentAt(signal.frequencyHz)) continue;
        // Nor on a candidate the analysis before did not have: while a signal
        // comes into the average its shape is not yet its own.
        const bool confirmed =
            std::any_of(previous_.begin(), previous_.end(), [&](const FoundSignal& p) {
                return std::fabs(p.frequencyHz - signal.frequencyHz) < options_.confirmHz;
            });
        if (!confirmed) continue;
        Slot* reuse = nullptr;
        double best = options_.reuseHz;
        for (auto& slot : slots_) {
            if (slot->running) continue;
            const double d = std::fabs(slot->lastFrequency - signal.frequencyHz);
            if (d < best) {
                best = d;
                reuse = slot.get();
            }
        }
        if (!reuse) {
            auto slot = std::make_unique<Slot>();
            slot->rx = factory_();
            if (!slot->rx) throw std::runtime_error("receiver factory made no receiver");
            ++made_;
            reuse = slot.get();
            slots_.push_back(std::move(slot));
        }
        Start(*reuse, signal);
    }

    // Idle receivers not wanted again are let go.
    std::erase_if(slots_, [&](const auto& slot) {
        return !slot->running && now - slot->idleSince >= options_.keepIdleSeconds;
    });
}

void BandDecoder::Finish() {
    for (auto& slot : slots_)
        if (slot->running) Stop(*slot, true);
}

void BandDecoder::Interrupt() {
    Finish();
    slots_.clear();
    spectrum_.Reset();
    finder_.Reset();
    found_.clear();
    previous_.clear();
    gone_.clear();
    sinceFind_ = 0;
    resumedAt_ = fed_;
}

void BandDecoder::Skip(double gapSeconds) {
    Interrupt();
    if (gapSeconds > 0.0) skipped_ += gapSeconds;
}

} // namespace vorka::band
