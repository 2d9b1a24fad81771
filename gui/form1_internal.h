// SPDX-License-Identifier: GPL-3.0-or-later
// What the files of the main window share: the layout figures, the helper
// objects it installs (the key preview, the X window watch, the playback
// queue) and the message box. Included only by gui/form1*.cpp.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <string>
#include <variant>

#include "gui/form1.h"

namespace vorka {

constexpr int kPanelLeft = 96;
constexpr int kPanelHeight = 98;
constexpr int kTxWindowLeft = 2;
constexpr int kFirstFunctionKey = Qt::Key_F1;
constexpr int kKeyBackspace = 8;
constexpr int kKeyReturn = 13;
constexpr int kSlashedZeroGlyph = 0xD8;
// How often the devices are looked at without a wake (their watchdogs), and
// how often a capture device that went away is tried again.
constexpr int kPumpEveryMs = 100;
constexpr int kRetryCaptureEveryMs = 1000;

inline bool Inside(const QWidget* w, const QWidget* container) {
    return w && container && (w == container || container->isAncestorOf(w));
}

// A modal message box with one OK button, or the hook that stands in for it.
void ShowMessageBox(const FormHooks& hooks, QWidget* parent, MessageKind kind, const QString& text);

// Sees every key of the window before the control with the focus does, so
// the function keys work wherever the focus is. A function key it acts on
// goes no further: no control here has a use for it, and a key that went on
// up to the parents could meet the focus there again (a disabled box hands
// it to the window) and act twice.
class TForm1::KeyPreview : public QObject {
  public:
    explicit KeyPreview(TForm1* form) : QObject(form), form_(form) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() != form_) return false;
        // Only where the key lands first, not again as it travels to the parents.
        QWidget* focus = form_->focusWidget();
        if (w != focus && !(focus == nullptr && w == form_)) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return form_->FormKeyDown(key->key(), key->modifiers());
    }

  private:
    TForm1* form_;
};

// Sees the X server's word that the window was destroyed from outside (a
// window manager gone, a tool): the program then ends as if it had been
// closed, instead of running on, maybe transmitting, without a window.
class TForm1::WindowWatch : public QAbstractNativeEventFilter {
  public:
    explicit WindowWatch(TForm1* form) : form_(form) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        // The DestroyNotify event of the X protocol: code 17, then the
        // sequence number, the window told and the window destroyed.
        struct DestroyNotify {
            uint8_t responseType;
            uint8_t pad;
            uint16_t sequence;
            uint32_t event;
            uint32_t window;
        };
        const auto* e = static_cast<const DestroyNotify*>(message);
        if ((e->responseType & 0x7F) != 17) return false;
        const WId id = form_->internalWinId();
        if (id != 0 && e->window == static_cast<uint32_t>(id))
            QMetaObject::invokeMethod(form_, &TForm1::StopRequested, Qt::QueuedConnection);
        return false;
    }

  private:
    TForm1* form_;
};

// Played blocks and playback failures as the device hands them over, kept in
// order, so that a repaint can take them one at a time.
class TForm1::PlaybackQueue : public DeviceEvents {
  public:
    struct Failure {
        std::string error;
    };
    using Item = std::variant<uint32_t, Failure>;

    void CaptureBlock(const uint8_t*, uint32_t) override {}
    void PlaybackBlockDone(uint32_t tag) override { items.emplace_back(tag); }
    void CaptureFailed(const std::string&) override {}
    void PlaybackFailed(const std::string& error) override { items.emplace_back(Failure{error}); }

    std::deque<Item> items;
};

// The device events of the station, with the captured samples heard by the
// input level meter on their way to the receive chain.
class TForm1::MeteredEvents : public StationEvents {
  public:
    MeteredEvents(Station& station, InputLevelMeter& meter)
        : StationEvents(station), meter_(meter) {}
    void CaptureBlock(const uint8_t* data, uint32_t bytes) override;

    std::size_t blocksHanded = 0; // capture blocks
    uint64_t bytesHanded = 0;

  private:
    InputLevelMeter& meter_;
};

} // namespace vorka
