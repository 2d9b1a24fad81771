/*
 * Runs one complete Station per band signal behind the ChannelReceiver interface. The factory
 * checks the sample rate and captures the settings; a receiver it makes stays idle until Start
 * builds and tunes a Station, after which Feed pushes samples in and TakeText drains the decoded
 * characters. Before Start, samples are dropped, Frequency reads 0.0 and the squelch reads closed.
 */
#include "core/band/station_channel.h"

#include <stdexcept>

#include "core/station/host.h"
#include "core/station/station.h"
#include "core/rx/rate_plan.h"

namespace vorka::band {

namespace {

class StationChannel : public ChannelReceiver {
  public:
    StationChannel(double sampleRate, SignalMode mode, std::shared_ptr<const Varicode> alphabet)
        : rate_(sampleRate), mode_(mode), alphabet_(std::move(alphabet)) {}

    // Calling this again replaces the running station, so text not yet taken from the old one is
    // lost.
    void Start(double frequencyHz) override {
        // A fresh station is the start state; the tables cost microseconds.
        station_ = std::make_unique<Station>(host_);
        station_->OperatingMode = mode_ == SignalMode::Qpsk ? ModeQpsk : ModeBpsk;
        station_->varicode = *alphabet_;
        station_->controls.AfcChecked = true;
        station_->controls.SqGpBoxIndex = 0;
        station_->ComputeRatePlan(rate_);
        station_->SetFrequency(frequencyHz, SideBoth);
        station_->ResetRxAverages();
    }
    void Feed(const int16_t* samples, std::size_t count) override {
        if (!station_) return;
        for (std::size_t i = 0; i < count; ++i)
            station_->RxSample(samples[i]);
    }
    double Frequency() const override { return station_ ? station_->RxFreq() : 0.0; }
    bool SquelchOpen() const override { return station_ && station_->receiver.sym.DcdOpen; }
    // Appends to text without clearing it, and empties the queue.
    void TakeText(std::string& text) override {
        if (!station_) return;
        uint8_t c = 0;
        while (station_->varicode.RxCharPop(c))
            text += static_cast<char>(c);
    }

    // Filters and Varicode's two-bit gap; QPSK's decoder a further 20 symbols.
    double TextDelaySeconds() const override { return mode_ == SignalMode::Qpsk ? 0.9 : 0.3; }

  private:
    double rate_;
    SignalMode mode_;
    std::shared_ptr<const Varicode> alphabet_;
    // Declared before station_, so the host is built first and destroyed after the station.
    HeadlessHost host_;
    std::unique_ptr<Station> station_;
};

} // namespace

ChannelFactory StationChannelFactory(double sampleRate, SignalMode mode, const Varicode& alphabet) {
    if (!RatePlanAccepts(sampleRate))
        throw std::invalid_argument("the receive chain does not run at this sample rate");
    // Copied once here, so the caller's alphabet need not outlive the factory; the lambda and its
    // receivers share this copy.
    auto shared = std::make_shared<const Varicode>(alphabet);
    return [sampleRate, mode, shared]() -> std::unique_ptr<ChannelReceiver> {
        return std::make_unique<StationChannel>(sampleRate, mode, shared);
    };
}

} // namespace vorka::band
