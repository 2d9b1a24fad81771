// A channel receiver that runs one whole station's receive chain, with a
// host that shows nothing, on one signal of the band.
#pragma once

#include <memory>

#include "core/band/channel_receiver.h"
#include "core/band/record.h"
#include "core/rx/varicode.h"

namespace vorka::band {

// sampleRate must be one the receive chain runs at (750..16000 Hz); alphabet
// is copied into every receiver made. Throws std::invalid_argument otherwise.
ChannelFactory StationChannelFactory(double sampleRate, SignalMode mode, const Varicode& alphabet);

} // namespace vorka::band
