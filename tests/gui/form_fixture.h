// SPDX-License-Identifier: GPL-3.0-or-later
// A started main window on the offscreen platform, with its settings in a
// temporary directory, devices that record what the station does with them,
// and the message boxes, beeps and file dialogs recorded instead of shown.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/form1.h"

namespace vorka::testing {

class RecordingCapture : public LiveCapture {
  public:
    bool Open(uint32_t rate, std::string&) override {
        openRate = rate;
        open = true;
        return true;
    }
    void Close() override { open = false; }
    void Pump(DeviceEvents&) override {
        if (open) ++pumps;
    }

    bool open = false;
    uint32_t openRate = 0;
    int pumps = 0; // while open
};

// Opens, takes the blocks and never plays them: a transmission, once
// started, stays in its first symbols and the queue keeps what is typed.
class HeldPlayback : public LivePlayback {
  public:
    bool Open(uint32_t, std::string&) override {
        open = true;
        ++opens;
        return true;
    }
    void Pause() override {}
    void Restart() override {}
    void Write(unsigned, const int16_t*, std::size_t, uint32_t tag) override {
        ++written;
        tags.push_back(tag);
    }
    void Close() override {
        open = false;
        tags.clear();
    }
    // Plays what was written when returnBlocks is set; reports failure once.
    void Pump(DeviceEvents& events) override {
        ++pumps;
        if (!open) return;
        if (!failure.empty()) {
            const std::string error = std::exchange(failure, std::string());
            events.PlaybackFailed(error);
            return;
        }
        while (returnBlocks && open && !tags.empty()) {
            const uint32_t tag = tags.front();
            tags.erase(tags.begin());
            events.PlaybackBlockDone(tag);
        }
    }

    bool open = false;
    int opens = 0;
    int written = 0;
    int pumps = 0;
    bool returnBlocks = false;
    std::string failure;
    std::vector<uint32_t> tags;
};

class RecordingPtt : public PttLine {
  public:
    explicit RecordingPtt(std::vector<std::string>& log) : log_(log) {}
    bool Open(int port, std::string&) override {
        log_.push_back("open " + std::to_string(port));
        return true;
    }
    bool SetKeyed(bool k) override {
        log_.push_back(k ? "key" : "unkey");
        if (k && failKeying) return false;
        keyed = k;
        return true;
    }
    void Close() override {
        log_.push_back("close");
        keyed = false;
    }

    bool keyed = false;
    bool failKeying = false; // raising the lines fails (the adapter is gone)

  private:
    std::vector<std::string>& log_;
};

inline QString RoundedHz(double hz) {
    return QString::number(static_cast<long long>(hz + 0.5));
}

struct ShownMessage {
    MessageKind kind;
    QString text;
    bool keyed; // the PTT lines as the box opened
};

class FormTest : public ::testing::Test {
  protected:
    // The window goes first: it still un-keys into pttLog on its way out.
    ~FormTest() override { form.reset(); }

    // Writes vorka.ini (unless ini is null), creates the window and waits for
    // its start-up to finish.
    void Start(const char* ini = "[vorka]\r\nsamplerate=11025\r\n");
    void WriteIni(const std::string& text);
    std::string ReadIni() const;
    // Closes the window the way the operator does.
    void Close();

    template <typename T> T* Find(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    QPlainTextEdit* TxWindow() const { return Find<QPlainTextEdit>("TxWindow"); }
    QLineEdit* RxBox() const { return Find<QLineEdit>("RxFrEditBox"); }
    QLineEdit* TxBox() const { return Find<QLineEdit>("TxFrEditBox"); }
    Station& station() const { return form->station(); }

    // A key as the operator presses it, to whatever has the focus.
    void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    // Focus moved by the operator (a click or Tab) and the events it causes.
    void FocusOn(QWidget* w);
    // The codes waiting in the transmit queue, oldest first.
    std::vector<int> Queued() const;
    // Everything typed since the transmission started waits in the queue
    // (see HeldPlayback); this starts one with a first key.
    void StartTransmitting();

    QTemporaryDir dir;
    FormOptions options;
    bool realMessageBoxes = false; // true: modal boxes as the operator sees them
    bool realCapture = false;      // true: the device capturedevice names
    bool realFileDialogs = false;  // true: the file dialogs themselves
    std::unique_ptr<TForm1> form;
    std::vector<ShownMessage> messages;
    int beeps = 0;
    QString chosenFile;               // what the file dialog returns
    std::vector<QString> filePresets; // what it was preset to
    RecordingCapture* capture = nullptr;
    HeldPlayback* playback = nullptr;
    RecordingPtt* ptt = nullptr;
    bool failKeying = false; // for the PTT lines made from now on
    std::vector<std::string> pttLog;
    // Runs while a recorded box is up, as the operator reads it.
    std::function<void()> whileShown;
};

} // namespace vorka::testing

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
