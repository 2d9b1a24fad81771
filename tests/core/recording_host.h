// SPDX-License-Identifier: GPL-3.0-or-later
// A host that remembers what the core showed, for tests.
#pragma once

#include <functional>
#include <vector>

#include "core/station/host.h"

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
    void ShowMessage(MessageKind kind, const std::string& text) override {
        HeadlessHost::ShowMessage(kind, text);
        keyedAtMessage.push_back(keyedProbe && keyedProbe());
        if (whileShown) whileShown();
    }

    // Asked as each message is shown: is the transmitter keyed now?
    std::function<bool()> keyedProbe;
    std::vector<bool> keyedAtMessage;
    // Runs while a message is up, as the event loop of a real box would run
    // the device handlers meanwhile.
    std::function<void()> whileShown;

    std::vector<Vector> vectors;
    std::vector<WaterfallRow> rows;
};

} // namespace vorka
