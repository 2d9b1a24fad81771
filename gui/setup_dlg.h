// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog and the Setup command around it: sample rate, centre
// frequency, callsign, PTT port, inverted QPSK, narrow filter, and (in an
// area revealed by the Devices button) the sound devices, the device path
// of each COM port and the choice of receiver.
#pragma once

#include <QDialog>
#include <QMetaType>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/rig_settings.h"
#include "platform/rig_hamlib.h"
#include "platform/sound_device_info.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHideEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class QToolButton;

namespace vorka {
class Station;
struct Settings;
} // namespace vorka

// Each entry of a device list keeps its device.
Q_DECLARE_METATYPE(vorka::SoundDeviceInfo)

// The sound devices offered: those with input channels in the capture list,
// those with output channels in the playback list, each by its name, which
// the device layer takes as it is (file:PATH can always be typed besides).
using DeviceLister = std::function<std::vector<vorka::SoundDeviceInfo>()>;
// Called on OK when a device choice has changed, while every device is closed
// (before the PTT port and capture are opened again), so that the devices can
// be rebuilt from the new settings.
using DeviceApplier = std::function<void(const vorka::Settings&)>;
// Called on OK when the rig keying changed, while every device is closed, as
// DeviceApplier is; the window keeps the rig settings and rebuilds its PTT line.
using RigApplier = std::function<void(const vorka::RigSettings&)>;
// The rig models the CAT model list offers; empty: hamlib's own.
using RigModelLister = std::function<std::vector<vorka::RigModelInfo>()>;

class TSetupDlg : public QDialog {
  public:
    // Created once, hidden; the controls keep their contents between showings.
    explicit TSetupDlg(QWidget* parent = nullptr, char decimalSeparator = '.');

    // The locale's decimal separator, for reading and showing the numbers.
    void SetDecimalSeparator(char separator) { decimalSeparator_ = separator; }
    char DecimalSeparator() const { return decimalSeparator_; }

    void SetDeviceLister(DeviceLister lister) { lister_ = std::move(lister); }
    void SetDeviceApplier(DeviceApplier applier) { applier_ = std::move(applier); }
    void SetRigApplier(RigApplier applier) { rigApplier_ = std::move(applier); }
    void SetRigModelLister(RigModelLister lister) { modelLister_ = std::move(lister); }
    // The [rig] keys the dialog shows and edits; set before each showing.
    vorka::RigSettings Rig;

    // Working copy of the sample rate: the dialog writes a new rate here, and
    // only OK hands it to the rate plan.
    double SetupSampleRate = 0.0;
    // The PTT port name as it was when the dialog was shown; put back unless OK.
    std::string SavedPttPortName;

    // Index of the selected PTT item: 0 "None", 1..4 "COM1".."COM4".
    int ItemIndex() const;
    // Shows or hides the device area below the buttons.
    void ShowDevices(bool shown);

    // The original layout, 285 x 243.
    QGroupBox* GroupBox3;
    QLineEdit* SrateEdit;
    QGroupBox* GroupBox1;
    QLineEdit* CFreqEdit;
    QGroupBox* GroupBox2;
    QLineEdit* CallsignEdit;
    QCheckBox* InvertCkBox;
    QCheckBox* NarrowCkBox;
    QGroupBox* RadioGroup1;
    std::array<QRadioButton*, 5> RadioItems;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The device area, below the original client area.
    QToolButton* DevicesBtn;
    QWidget* DevicesPanel;
    QComboBox* CaptureDeviceBox;
    QComboBox* PlaybackDeviceBox;
    std::array<QLineEdit*, 4> ComPathEdits;
    // How the transmitter is keyed, in the device area: serial (the PTT
    // control above), none (VOX), CAT through hamlib, or a rigctld.
    QComboBox* PttMethodBox;
    QLineEdit* RigModelFind; // words that narrow the model list
    QComboBox* RigModelBox;  // each entry's data is the model number
    QLineEdit* RigPortEdit;  // the CAT device, /dev/ttyUSB0
    QComboBox* RigSpeedBox;  // "default" or a serial speed
    QLineEdit* RigctldHostEdit;
    QSpinBox* RigctldPortBox;
    // A click on a signal in the band views retunes the rig (CAT, rigctld).
    QCheckBox* ClickRetunesCkBox;
    // Which receiver decodes the text (settings Receiver), applied on OK.
    QComboBox* ReceiverBox;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    friend void SetupMenuClick(vorka::Station& station, TSetupDlg& dlg);

    // Before showing: the controls filled from the settings.
    void Fill(const vorka::Settings& settings);
    // The show and hide steps of the Setup command; they run only while the
    // command has bound a station.
    void ShowEvent();
    void HideEvent(bool ok);
    // The device fields into the settings; true when any of them changed.
    bool TakeDevices(vorka::Settings& settings) const;
    void RefreshDeviceLists();
    void BuildRigControls(QWidget* panel);
    void FillRig();
    void FilterRigModels();
    vorka::RigSettings TakeRig() const;
    void ShowRigMethod();

    QButtonGroup* pttGroup_;
    char decimalSeparator_;
    DeviceLister lister_;
    DeviceApplier applier_;
    RigApplier rigApplier_;
    RigModelLister modelLister_;
    std::vector<vorka::RigModelInfo> models_; // loaded on first need
    bool modelsLoaded_ = false;
    QWidget* catRow_ = nullptr;
    QWidget* rigctldRow_ = nullptr;
    vorka::Station* station_ = nullptr;
    bool showing_ = false;
    // The rate as shown, and a different one typed but not taken on OK.
    QString shownRate_;
    QString refusedRate_;
};

// The Setup command: closes the sound card, shows the dialog modally, applies
// the values on OK, and starts capture again whichever way it was left.
void SetupMenuClick(vorka::Station& station, TSetupDlg& dlg);
