// SPDX-License-Identifier: GPL-3.0-or-later
// The two modes of the band's signals.
#pragma once

namespace vorka::band {

enum class SignalMode { Bpsk, Qpsk };

// "bpsk" or "qpsk".
const char* ModeName(SignalMode mode);

} // namespace vorka::band
