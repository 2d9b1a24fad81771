// SPDX-License-Identifier: GPL-3.0-or-later
// The station's window on the world: everything the operator sees goes out
// through this interface. The Qt window implements it; tests and the
// command-line tools implement it without a screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/display/waterfall.h"

namespace vorka {

enum class FrequencyBox { Receive, Transmit };

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kYellow{255, 255, 0};
inline constexpr Colour kRed{255, 0, 0};
inline constexpr Colour kGreen{0, 128, 0};

enum class MessageKind { Error, Warning, Information };

// Controls whose enabled state (or, for the file group box, visibility) the
// transmit chain changes.
enum class Control { SetupMenu, TxWindow, CqBtn, CwIdBtn, TuneBtn, FileSendMenu, FileSendGpBox };
inline constexpr std::size_t kControlCount = 7;

class Host {
  public:
    virtual ~Host() = default;

    // Text of a frequency box; the core replaces it only when the new text differs.
    virtual std::string FrequencyText(FrequencyBox box) const = 0;
    virtual void SetFrequencyText(FrequencyBox box, const std::string& text) = 0;

    // One phase-scope vector: angle 0..255 (256 per turn), length in pixels.
    virtual void DrawPhaseVector(uint8_t angle, uint16_t length, Colour colour) = 0;

    // A new top row for the waterfall strip (every eighth received symbol).
    virtual void DrawWaterfallRow(const WaterfallRow& row) = 0;

    // A modal message with one OK button; returns when the operator has seen it.
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;

    // The station keeps the enabled states; the host mirrors them on screen.
    virtual void ControlEnabledChanged(Control, bool) {}
    virtual void FocusTxWindow() {}
    virtual void ShowSendFileName(const std::string&) {}
};

// A host without a screen: keeps the frequency texts, ignores the drawing,
// remembers the last message. Tools and tests start from this one.
class HeadlessHost : public Host {
  public:
    std::string FrequencyText(FrequencyBox box) const override {
        return box == FrequencyBox::Receive ? rxText : txText;
    }
    void SetFrequencyText(FrequencyBox box, const std::string& text) override {
        (box == FrequencyBox::Receive ? rxText : txText) = text;
        ++frequencyTextChanges;
    }
    void DrawPhaseVector(uint8_t, uint16_t, Colour) override {}
    void DrawWaterfallRow(const WaterfallRow&) override {}
    void ShowMessage(MessageKind kind, const std::string& text) override {
        lastMessageKind = kind;
        lastMessage = text;
        ++messages;
    }

    std::string rxText;
    std::string txText;
    int frequencyTextChanges = 0;
    MessageKind lastMessageKind = MessageKind::Information;
    std::string lastMessage;
    int messages = 0;
};

} // namespace vorka
