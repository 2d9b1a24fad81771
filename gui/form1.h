// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the receive text, the lower panel with the transmit box,
// the squelch and frequency controls and the four buttons, the menus and the
// function keys. It is the station's host and runs everything on the GUI
// thread: device blocks arrive through the waker's descriptor, received
// characters are shown one per idle turn.
//
// The code is split by job: form1.cpp (construction, the exit hook),
// form1_build.cpp (controls, menus, layout), form1_input.cpp (keys, the
// frequency and squelch controls, focus), form1_commands.cpp (menus and
// buttons), form1_lifecycle.cpp (start-up and shut-down), form1_devices.cpp
// (device blocks, the idle hook) and form1_host.cpp (the station's host);
// form1_internal.h holds what they share.
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/display/phase_scope.h"
#include "core/files/rig_settings.h"
#include "core/files/settings_file.h"
#include "core/rx/input_level.h"
#include "core/station/host.h"
#include "core/station/ptt_choice.h"
#include "core/station/rig.h"
#include "core/station/station.h"
#include "gui/comforts/status_bar.h"
#include "gui/setup_dlg.h"
#include "platform/capture_pace.h"
#include "platform/live_device.h"
#include "platform/waker.h"
#include "vorka_version.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSocketNotifier;
class QTextBrowser;
class QTimer;

namespace vorka {

class RxTextView;
class SpinButton;
class WaterfallStrip;
class ScopeView;
class QsoDock;
class LevelsDock;
class RxCopyDock;
class ContactLogDock;
namespace bandview {
class BandDocks;
}

inline constexpr const char* kApplicationTitle = "Vorka";
inline constexpr const char* kAboutText = "Vorka: BPSK and QPSK at 31.25 baud and Send CW on the "
                                          "sound card. Version " VORKA_VERSION_STRING;

// What the window asks of the desktop. Each one left empty does the real
// thing; tests put recorders in.
struct FormHooks {
    // A modal message box with one OK button.
    std::function<void(MessageKind, const QString&)> message;
    std::function<void()> beep;
    // The file dialog (a save dialog for the log, an open dialog for Send
    // File) with the name preset; an empty result is Cancel.
    std::function<QString(const QString& preset)> chooseFile;
};

// How the devices named in the settings are made. Each one left empty makes
// the real one (a sound card or file:PATH, a serial port).
struct FormDevices {
    std::function<std::unique_ptr<LiveCapture>(const std::string& name, const Waker&)> capture;
    std::function<std::unique_ptr<LivePlayback>(const std::string& name, const Waker&)> playback;
    std::function<std::unique_ptr<PttLine>(const std::array<std::string, 4>& paths)> ptt;
    // The rig for a CAT or rigctld PTT method ([rig] in vorka.ini).
    std::function<std::unique_ptr<Rig>(const PttChoice& choice)> rig;
    // The sound devices the setup dialog offers; empty: PortAudio's.
    DeviceLister list;
};

struct FormOptions {
    // The settings file to use; the contact log then goes to the data
    // directory. Empty: as settingsDirectory says.
    QString settingsFile;
    // Where vorka.ini and the contact log live together (--portable, tests);
    // empty: beside the program when a vorka.ini stands there, else
    // $XDG_CONFIG_HOME/vorka and $XDG_DATA_HOME/vorka.
    QString settingsDirectory;
    // The guide Help shows; empty: help/index.html among the data files.
    QString helpFile;
    FormHooks hooks;
    FormDevices devices;
    // Above 0: how the capture keeps pace goes to standard error every so
    // many seconds (for benchmarks).
    double capturePaceSeconds = 0.0;
};

// Run on every way out of the process (an exit hook; also Qt's own exit when
// the display connection breaks): the live window, if any, un-keys, stops its
// devices and saves its settings as an orderly close does.
void EndOnExit();

class TForm1 : public QMainWindow, public Host {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 633;
    static constexpr int kClientHeight = 435;
    static constexpr int TxLineMax = 78;
    static constexpr int TxWrapColumn = 65;

    explicit TForm1(FormOptions options = {});
    ~TForm1() override;

    Station& station() { return station_; }
    // The shut-down signals set this and wake the waker; the window then
    // closes every dialog and ends the orderly way.
    std::atomic<bool>& StopFlag() { return stop_; }
    const Waker& waker() const { return waker_; }
    QString SettingsPath() const { return settingsPath_; }
    // The start-up sequence has run to its end.
    bool Started() const { return started_; }
    RxTextView& RxText() { return *rxText_; }
    // What is built around the form (gui/comforts/).
    QsoDock& Qso() { return *qsoDock_; }
    LevelsDock& Levels() { return *levelsDock_; }
    RxCopyDock& RxCopy() { return *rxCopyDock_; }
    ContactLogDock& ContactLog() { return *contactLogDock_; }
    VorkaStatusBar& StatusBar() { return *statusBar_; }
    // The band waterfall and signal browser docks.
    bandview::BandDocks& BandDocks() { return *bandDocks_; }

    int ScopeCentreX = 0;
    int ScopeCentreY = 0;

    void SelectMode(int mode);

    // Host
    std::string FrequencyText(FrequencyBox box) const override;
    void SetFrequencyText(FrequencyBox box, const std::string& text) override;
    void DrawPhaseVector(uint8_t angle, uint16_t length, Colour colour) override;
    void DrawWaterfallRow(const WaterfallRow& row) override;
    void ShowMessage(MessageKind kind, const std::string& text) override;
    void ControlEnabledChanged(Control control, bool on) override;
    void FocusTxWindow() override;
    void ShowSendFileName(const std::string& name) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class KeyPreview;
    friend class KeyPreview;
    class WindowWatch;
    friend void EndOnExit();
    class PlaybackQueue;

    void BuildControls();
    void BuildMenus();
    void FormCreate();
    void FormActivate();
    void FormClose();
    void FormDestroy();
    void ApplyLayout();
    void DrawScopeBackground();
    void ShowModeChecks();

    // Devices and the idle hook.
    void MakeDevices();
    // On the GUI thread after the rig's status changed: a new fault ends a
    // transmission (un-keyed first, then told).
    void RigChanged();
    // The rig's dial and the RF of the receive tone, in the status bar while
    // a rig keys the transmitter.
    void ShowDial();
    // A click on a signal at audioHz in the band views, with [rig]
    // clickretunes on and a rig reporting USB or LSB: retunes the rig so the
    // signal lands on the receive frequency (true), or, while transmitting,
    // refuses with a beep and changes nothing (true). false: not for the rig,
    // the receive frequency moves as without the setting.
    bool ClickRetunesRig(double audioHz);
    void OnWake();
    void PumpDevices();
    void ServiceOnePlaybackBlock();
    void ArmRxIdle();
    void RxIdle();
    void StopRequested();

    // Keyboard.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool TxWindowKeyDown(int key);
    int TxWindowKeyPress(int key);
    void TxWindowApply(int key);
    void TxWindowType(const QString& text, bool pasted);
    void RollTxWindow();
    QString LastTxLine() const;
    bool FrEditBoxKey(FrequencySide side, int key);

    // Frequency controls.
    void SpinFrequency(FrequencySide side, int step);
    void RxFrSpinBtnUpClick();
    void RxFrSpinBtnDownClick();
    void TxFrSpinBtnUpClick();
    void TxFrSpinBtnDownClick();
    void FrEditBoxExit(FrequencySide side);
    void RxFrEditBoxEnter();
    void AfcCkBoxClick();
    void NetCkBoxClick();
    void SqGpBoxEnter();
    void SqGpBoxClick();
    void SetSquelchIndex(int index);
    void SyncSquelchIndex();
    void WaterfallMouseDown(int x);
    void FocusChanged(QWidget* old, QWidget* now);
    void KeepFocusOff(QWidget* w);

    // Menus and buttons.
    void LgFileMenuClick();
    void FileSendMenuClick();
    void HelpMenuClick();
    void About1Click();
    void TxOffBtnClick();

    // Around the form (form1_comforts.cpp).
    class MeteredEvents;
    void BuildComforts();
    void LoadComforts(const IniFile& ini);
    QString DefaultContactLogPath() const;
    void RestoreStationState();
    void SaveComforts(IniFile& ini) const;
    void SendStoredMessage(int index);
    void LogContact();
    void ChooseContactLog();
    void ComfortTick();
    void ShowRxCopyChar(uint8_t c);
    // One character of the main receiver's, in the receive text and the copy.
    void ShowLiveChar(uint8_t c);
    // A chosen browser row's text so far, on lines of its own under a mark,
    // in the receive text and the copy; without what the main receiver has
    // shown of it already (wasTuned: it was on that signal).
    void ShowHistory(double hz, const QByteArray& text, bool wasTuned);

    void Message(MessageKind kind, const QString& text);
    // The station's messages, shown from the event loop once the handler that
    // raised them has returned.
    void DeliverMessages();
    void Beep();
    enum class FileChoice { Log, Send };
    QString ChooseFile(FileChoice choice, const QString& preset);

    FormOptions options_;
    char decimalSeparator_ = '.';
    QString settingsDirectory_;
    QString settingsPath_;
    QString dataDirectory_;
    IniFile ini_;

    // Declared before the station, which holds pointers to them.
    Waker waker_;
    std::unique_ptr<LiveCapture> capture_;
    std::optional<CapturePace> capturePace_;
    std::unique_ptr<LivePlayback> playback_;
    std::unique_ptr<PttLine> ptt_;
    RigSettings rigSettings_;         // [rig] in vorka.ini
    bool rigSettingsChanged_ = false; // in Setup: written on exit
    std::unique_ptr<Rig> rig_;        // instead of ptt_ for CAT and rigctld
    uint64_t rigFaults_ = 0;
    uint64_t rigRetunes_ = 0;
    uint64_t rigUnkeyFailures_ = 0;
    QLabel* dialLabel_ = nullptr;
    Station station_;
    std::unique_ptr<PlaybackQueue> playbackQueue_;

    std::atomic<bool> stop_{false};
    bool activated_ = false;
    bool settingsRead_ = false;
    bool started_ = false;
    bool closing_ = false;
    bool destroyed_ = false;
    bool pumping_ = false;
    std::deque<std::pair<MessageKind, QString>> pendingMessages_;
    bool deliveryPosted_ = false;
    bool delivering_ = false;
    QWidget* activeControl_ = nullptr;

    QWidget* client_ = nullptr;
    QScrollBar* rxScroll_ = nullptr;
    RxTextView* rxText_ = nullptr;
    WaterfallStrip* waterfall_ = nullptr;
    ScopeView* scope_ = nullptr;
    PhaseScope phaseScope_;
    QGroupBox* fileSendGpBox_ = nullptr;
    QLabel* fileSendLabel_ = nullptr;
    QPushButton* fileAbortBtn_ = nullptr;
    QFrame* panel1_ = nullptr;
    QPlainTextEdit* txWindow_ = nullptr;
    QGroupBox* sqGpBox_ = nullptr;
    QRadioButton* sqAuto_ = nullptr;
    QRadioButton* sqOff_ = nullptr;
    QButtonGroup* sqGroup_ = nullptr;
    QGroupBox* rxFrGrpBox_ = nullptr;
    QLineEdit* rxFrEditBox_ = nullptr;
    SpinButton* rxFrSpinBtn_ = nullptr;
    QCheckBox* afcCkBox_ = nullptr;
    QGroupBox* txFrqGpBox_ = nullptr;
    QLineEdit* txFrEditBox_ = nullptr;
    SpinButton* txFrSpinBtn_ = nullptr;
    QCheckBox* netCkBox_ = nullptr;
    QPushButton* txOffBtn_ = nullptr;
    QPushButton* cwIdBtn_ = nullptr;
    QPushButton* cqBtn_ = nullptr;
    QPushButton* tuneBtn_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QAction* lgFileMenu_ = nullptr;
    QAction* fileSendMenu_ = nullptr;
    QAction* quitMenu_ = nullptr;
    QAction* setupMenu_ = nullptr;
    QMenu* modeMenu_ = nullptr;
    QAction* modeBpsk_ = nullptr;
    QAction* modeQpsk_ = nullptr;
    QAction* modeMorse_ = nullptr;
    QAction* helpMenu_ = nullptr;
    QAction* about1_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    std::string windowOpened_; // the window state before the stored one was put back
    QsoDock* qsoDock_ = nullptr;
    LevelsDock* levelsDock_ = nullptr;
    RxCopyDock* rxCopyDock_ = nullptr;
    ContactLogDock* contactLogDock_ = nullptr;
    VorkaStatusBar* statusBar_ = nullptr;
    QAction* statusBarAction_ = nullptr;
    QMenu* qsoMenu_ = nullptr;
    std::array<QAction*, 12> storedMessageActions_{};
    QTimer* comfortTimer_ = nullptr;
    QString contactLogSubmode_;
    InputLevelMeter inputMeter_;
    std::string liveTail_; // the newest characters the main receiver showed
    AfcFollower afcFollower_;
    bandview::BandDocks* bandDocks_ = nullptr;

    TSetupDlg* setupDlg_ = nullptr;
    QTextBrowser* helpWindow_ = nullptr;
    KeyPreview* keyPreview_ = nullptr;
    std::unique_ptr<WindowWatch> windowWatch_;
    QSocketNotifier* wakeNotifier_ = nullptr;
    QTimer* rxIdleTimer_ = nullptr;
    QTimer* pumpTimer_ = nullptr;
    QTimer* retryTimer_ = nullptr;
};

} // namespace vorka
