// SPDX-License-Identifier: GPL-3.0-or-later
// Phase scope geometry, in form pixels, without any drawing: the vector tips
// and the marks of the background. The window draws what these describe.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/rx/dsp_tables.h"
#include "core/station/host.h"

namespace vorka {

struct ScopePoint {
    int16_t x = 0;
    int16_t y = 0;
    friend bool operator==(const ScopePoint&, const ScopePoint&) = default;
};

// End of a vector as an offset from the scope centre: angle 0 is straight up,
// growing clockwise (64 right, 128 down, 192 left); length 0..255 (255 = 50 px).
ScopePoint ScopeVectorTip(const DspTables& tables, uint8_t angle, uint8_t length);

// The last four vectors; each new one replaces the oldest.
struct PhaseScope {
    std::array<ScopePoint, 4> ScopeTips{};
    uint8_t ScopeSlot = 0;

    void ResetScope() {
        ScopeTips = {};
        ScopeSlot = 0;
    }
    struct Change {
        ScopePoint erase; // tip of the vector to erase (from the centre)
        ScopePoint draw;  // tip of the new one
    };
    Change DrawPhaseVector(const DspTables& tables, uint8_t angle, uint8_t length);
};

// One element of the scope background; coordinates are absolute form pixels,
// rectangles with right and bottom excluded.
struct ScopeMark {
    enum Kind { FillButtonFace, Circle, WhiteBar, BlackLine, WhiteTick } kind;
    int x1, y1, x2, y2;
    friend bool operator==(const ScopeMark&, const ScopeMark&) = default;
};

// The background of the scope for a mode, in drawing order. panelLeft,
// panelTop and clientHeight bound the area; cx, cy is the scope centre.
std::vector<ScopeMark> ScopeBackground(int mode, int cx, int cy, int panelLeft, int panelTop,
                                       int clientHeight);

} // namespace vorka
