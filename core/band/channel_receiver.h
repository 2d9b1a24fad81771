// SPDX-License-Identifier: GPL-3.0-or-later
// What the band decoder needs of one signal's receive chain. A receiver for
// one signal implements it; the band decoder runs one per signal it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorka::band {

class ChannelReceiver {
  public:
    virtual ~ChannelReceiver() = default;

    // Starts afresh on a signal at frequencyHz: chain state reset, squelch
    // closed, AFC on, no text waiting. Called on a new receiver and again
    // when one is re-used.
    virtual void Start(double frequencyHz) = 0;
    // The next samples of the whole band, at the rate the receiver was made for.
    virtual void Feed(const int16_t* samples, std::size_t count) = 0;
    // Where the receiver is tuned now (AFC moves it), Hz.
    virtual double Frequency() const = 0;
    // True while the receiver's squelch lets text through.
    virtual bool SquelchOpen() const = 0;
    // Appends the characters decoded since the last call to text.
    virtual void TakeText(std::string& text) = 0;
    // The longest a character takes from the air to TakeText (filters,
    // decoder depth), seconds.
    virtual double TextDelaySeconds() const = 0;
};

// Makes a receiver for the band's sample rate and mode (both fixed by the maker).
using ChannelFactory = std::function<std::unique_ptr<ChannelReceiver>()>;

} // namespace vorka::band
