// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/band/enhanced_channel.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "core/enhanced/enhanced_receiver.h"
#include "core/enhanced/soft_viterbi.h"

namespace vorka::band {

namespace {

// Decodes one signal of the band by passing its samples to an enhanced receiver and collecting the
// characters that come back. The factory checks the rate and copies the alphabet, and a channel
// stays idle until Start builds a receiver for one frequency. Feed then drives that receiver,
// whose callback fills the text buffer that TakeText empties.
class EnhancedChannel : public ChannelReceiver {
  public:
    EnhancedChannel(double sampleRate, SignalMode mode, std::shared_ptr<const Varicode> alphabet)
        : rate_(sampleRate), mode_(mode), alphabet_(std::move(alphabet)) {}

    void Start(double frequencyHz) override {
        text_.clear();
        receiver_.reset();
        // The negated test refuses NaN as well. The channel is then left without a receiver: Feed
        // does nothing and Frequency returns 0. At a rate of 8000, 4000 Hz is already refused.
        if (!(frequencyHz > 0.0 && frequencyHz < rate_ / 2.0)) return;
        enhanced::EnhancedConfig c;
        c.sampleRate = rate_;
        c.mode =
            mode_ == SignalMode::Qpsk ? enhanced::Modulation::Qpsk : enhanced::Modulation::Bpsk;
        c.frequencyHz = frequencyHz;
        c.afc = true;
        c.squelch = true;
        // The callback keeps this, so the channel must stay at one address while the receiver
        // lives.
        receiver_ = std::make_unique<enhanced::EnhancedReceiver>(
            c, *alphabet_, [this](uint8_t ch) { text_ += static_cast<char>(ch); });
    }
    void Feed(const int16_t* samples, std::size_t count) override {
        if (receiver_) receiver_->Execute(samples, count);
    }
    double Frequency() const override { return receiver_ ? receiver_->Frequency() : 0.0; }
    bool SquelchOpen() const override { return receiver_ && receiver_->SquelchOpen(); }
    void TakeText(std::string& text) override {
        text += text_;
        text_.clear();
    }
    // The symbol filter and timing (about 3 symbols), the decision delay of
    // the soft decoder (BPSK bits wait as long), and Varicode's two-bit gap.
    double TextDelaySeconds() const override {
        // With a kDelay of D, BPSK counts D + 5 symbols and QPSK D + 7.
        const int symbols =
            3 + enhanced::SoftViterbi::kDelay + (mode_ == SignalMode::Qpsk ? 2 : 0) + 2;
        return symbols / enhanced::kBaudRate + 0.1;
    }

  private:
    double rate_;
    SignalMode mode_;
    std::shared_ptr<const Varicode> alphabet_;
    std::unique_ptr<enhanced::EnhancedReceiver> receiver_;
    std::string text_;
};

} // namespace

ChannelFactory EnhancedChannelFactory(double sampleRate, SignalMode mode,
                                      const Varicode& alphabet) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 384000.0))
        throw std::invalid_argument("the enhanced receiver does not run at this sample rate");
    auto shared = std::make_shared<const Varicode>(alphabet);
    return [sampleRate, mode, shared]() -> std::unique_ptr<ChannelReceiver> {
        return std::make_unique<EnhancedChannel>(sampleRate, mode, shared);
    };
}

} // namespace vorka::band
