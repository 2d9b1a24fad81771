// SPDX-License-Identifier: GPL-3.0-or-later
// A channel receiver over one signal's receive chain (Receiver), for the band
// decoder: the receivers a factory makes share one rate plan, one set of DSP
// tables, one alphabet and one set of options, and each keeps its own
// frequency, AFC, squelch and text.
#pragma once

#include "core/band/channel_receiver.h"
#include "core/band/mode.h"
#include "core/rx/varicode.h"

namespace vorka::band {

// sampleRate must be one the receive chain runs at (750..16000 Hz); alphabet
// is copied once for all the receivers made. Throws std::invalid_argument
// otherwise.
ChannelFactory ReceiverChannelFactory(double sampleRate, SignalMode mode, const Varicode& alphabet);

} // namespace vorka::band
