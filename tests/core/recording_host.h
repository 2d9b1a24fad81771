// A host that remembers what the core showed, for tests.
#pragma once

#include <vector>

#include "app/host.h"

namespace vorka {

class RecordingHost : public HeadlessHost {
public:
    struct Vector {
        uint8_t angle;
        uint16_t length;
        Colour colour;
    };
    void DrawPhaseVector(uint8_t angle, uint16_t length, Colour colour) override {
        vectors.push_back({angle, length, colour});
    }
    void DrawWaterfallRow(const WaterfallRow& row) override { rows.push_back(row); }

    std::vector<Vector> vectors;
    std::vector<WaterfallRow> rows;
};

} // namespace vorka
