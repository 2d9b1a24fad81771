// SPDX-License-Identifier: GPL-3.0-or-later
// A channel receiver that runs the enhanced receiver (core/enhanced) on one
// signal of the band.
#pragma once

#include "core/band/channel_receiver.h"
#include "core/band/record.h"
#include "core/rx/varicode.h"

namespace vorka::band {

// sampleRate in Hz, 1000..384000; alphabet is copied once and read by every
// receiver made. Throws std::invalid_argument on a rate out of range.
ChannelFactory EnhancedChannelFactory(double sampleRate, SignalMode mode, const Varicode& alphabet);

} // namespace vorka::band
