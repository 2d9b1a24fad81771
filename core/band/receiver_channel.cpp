// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/band/receiver_channel.h"

#include <memory>
#include <stdexcept>

#include "core/rx/receiver.h"

namespace vorka::band {

namespace {

// What every receiver of one band reads and none changes.
struct Shared {
    RatePlan plan;
    DspTables tables;
    Varicode alphabet;
    ReceiverOptions options; // squelch auto, AFC on
};

// Inherits the character sink privately, so rx_ can deliver text to this object while users see
// only a ChannelReceiver.
class ReceiverChannel : public ChannelReceiver, private RxCharSink {
  public:
    explicit ReceiverChannel(std::shared_ptr<const Shared> shared)
        : shared_(std::move(shared)),
          rx_(shared_->plan, shared_->tables, shared_->alphabet, shared_->options, *this) {}

    // The text is cleared last, so a character delivered during the two calls before it would be
    // dropped too.
    void Start(double frequencyHz) override {
        rx_.Reset();
        rx_.SetFrequency(frequencyHz);
        text_.clear();
    }
    void Feed(const int16_t* samples, std::size_t count) override { rx_.Execute(samples, count); }
    double Frequency() const override { return rx_.Frequency(); }
    bool SquelchOpen() const override { return rx_.sym.DcdOpen; }
    void TakeText(std::string& text) override {
        text += text_;
        text_.clear();
    }
    // Filters and Varicode's two-bit gap; QPSK's decoder a further 20 symbols.
    double TextDelaySeconds() const override {
        // At 31.25 baud 20 symbols last 0.64 s, about the 0.6 s between the two values.
        return shared_->options.mode == ModeQpsk ? 0.9 : 0.3;
    }

  private:
    void RxChar(uint8_t c) override { text_ += static_cast<char>(c); }

    // Must stay declared before rx_: members are built in this order, and rx_ is constructed from
    // what this points to.
    std::shared_ptr<const Shared> shared_;
    Receiver rx_;
    std::string text_; // decoded since the last TakeText
};

} // namespace

ChannelFactory ReceiverChannelFactory(double sampleRate, SignalMode mode,
                                      const Varicode& alphabet) {
    if (!RatePlanAccepts(sampleRate))
        throw std::invalid_argument("the receive chain does not run at this sample rate");
    auto shared = std::make_shared<Shared>();
    shared->plan = MakeRatePlan(sampleRate);
    shared->tables.BuildDspTables();
    shared->alphabet = alphabet;
    shared->options.mode = mode == SignalMode::Qpsk ? ModeQpsk : ModeBpsk;
    // The tables are filled through the writable pointer first; from here on the receivers get
    // only const access. The lambda and each channel hold a reference, so the data outlives the
    // factory if a channel is still in use.
    std::shared_ptr<const Shared> frozen = std::move(shared);
    return [frozen]() -> std::unique_ptr<ChannelReceiver> {
        return std::make_unique<ReceiverChannel>(frozen);
    };
}

} // namespace vorka::band
