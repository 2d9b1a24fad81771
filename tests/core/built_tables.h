// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed tables of the receive chain, built, for the tests of the stages
// that read them.
#pragma once

#include "core/rx/dsp_tables.h"

namespace vorka {

inline DspTables Tables() {
    DspTables t;
    t.BuildDspTables();
    return t;
}

} // namespace vorka
