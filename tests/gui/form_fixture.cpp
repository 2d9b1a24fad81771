// SPDX-License-Identifier: GPL-3.0-or-later
#include "form_fixture.h"

#include <QApplication>

#include <fstream>
#include <sstream>

namespace vorka::testing {

// Builds the main window for a GUI test and drives it the way an operator would. Start puts
// recording hooks and device factories into the options before it constructs the window, then runs
// events until start-up is done. The factories give each device away but keep a raw pointer to it,
// so tests can inspect or steer it while the window runs. The key and focus helpers need that live
// window.
void FormTest::WriteIni(const std::string& text) {
    std::ofstream out(dir.filePath("vorka.ini").toStdString(), std::ios::binary);
    out << text;
}

std::string FormTest::ReadIni() const {
    std::ifstream in(dir.filePath("vorka.ini").toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void FormTest::Start(const char* ini) {
    ASSERT_TRUE(dir.isValid());
    // With null the directory stays as it is, so a test can start without settings or with a file
    // it prepared itself.
    if (ini) WriteIni(ini);
    options.settingsDirectory = dir.path();
    // The real... flags are read only here, so a test must set them before calling Start.
    if (!realMessageBoxes)
        options.hooks.message = [this](MessageKind kind, const QString& text) {
            const bool keyed = ptt && ptt->keyed;
            // No box ever waits for OK over a keyed transmitter.
            EXPECT_FALSE(keyed) << text.toStdString();
            // Stored before whileShown runs: the callback may process events, and a box raised
            // meanwhile is then listed after this one.
            messages.push_back({kind, text, keyed});
            if (whileShown) whileShown();
        };
    options.hooks.beep = [this] { ++beeps; };
    if (!realFileDialogs)
        options.hooks.chooseFile = [this](const QString& preset) {
            filePresets.push_back(preset);
            return chosenFile;
        };
    if (!realCapture)
        options.devices.capture = [this](const std::string&, const Waker&) {
            auto c = std::make_unique<RecordingCapture>();
            capture = c.get();
            return c;
        };
    options.devices.playback = [this](const std::string&, const Waker&) {
        auto p = std::make_unique<HeldPlayback>();
        playback = p.get();
        return p;
    };
    options.devices.list = [] {
        return std::vector<vorka::SoundDeviceInfo>{{"card", "ALSA", 2, 2, 44100.0, 0}};
    };
    options.devices.ptt = [this](const std::array<std::string, 4>&) {
        auto p = std::make_unique<RecordingPtt>(pttLog);
        p->failKeying = failKeying;
        ptt = p.get();
        return p;
    };
    form = std::make_unique<TForm1>(options);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->Started(); }, 5000));
    QApplication::processEvents();
}

void FormTest::Close() {
    form->close();
    QApplication::processEvents();
}

void FormTest::Press(int key, Qt::KeyboardModifiers mods) {
    QWidget* target = form->focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
}

void FormTest::FocusOn(QWidget* w) {
    w->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(w->hasFocus());
}

std::vector<int> FormTest::Queued() const {
    const TxQueueState& q = station().txq;
    std::vector<int> codes;
    // Walks the ring from tail up to, not including, head; equal indices mean empty. With tail at
    // kTxQueueSize - 1 and head at 1 it reads the last slot, then slot 0.
    for (uint16_t i = q.tail; i != q.head; i = static_cast<uint16_t>((i + 1) % kTxQueueSize))
        codes.push_back(q.TxQueue[i]);
    return codes;
}

void FormTest::StartTransmitting() {
    FocusOn(TxWindow());
    QTest::keyClick(TxWindow(), Qt::Key_A);
    ASSERT_TRUE(station().Transmitting());
    // The mode marker went out; the "a" waits behind the preamble.
    ASSERT_EQ(Queued(), std::vector<int>{'a'});
    // Drops the starting "a", so Queued() later shows just what the test types.
    station().txq.ClearQueue();
}

} // namespace vorka::testing
