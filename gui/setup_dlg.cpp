// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/setup_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/files/settings_file.h"
#include "core/rx/rate_plan.h"
#include "core/station/frequency.h"
#include "core/station/frequency_entry.h"
#include "core/station/station.h"

namespace {

// Lays out a modal dialog of radio settings and carries its values between the station's settings
// and the controls. SetupMenuClick drives a showing: it closes capture and playback, copies the
// settings in through Fill, binds the station and runs the dialog. The show step then closes the
// PTT port and fills the rate, centre frequency and port. The hide step reads the controls back,
// hands changed rig and device choices to the callbacks and opens the port again. The remaining
// values are applied after exec returns, and capture is opened last. The caller must have set Rig
// before this, because Fill shows the rig controls from it.
constexpr int kClientWidth = 285;
// Also the top edge of the device panel, which hangs just below this area, so the dialog is this
// high when the panel is hidden and this plus the panel's height when it is shown.
constexpr int kClientHeight = 243;
// The position in this list is the radio button's id, and the text is what is compared with and
// stored in PttPortName. Entries 1 to 4 also label the COM path rows, where row i takes entry i +
// 1, so the order and the spelling both matter.
constexpr std::array<const char*, 5> kPttItems = {"None", "COM1", "COM2", "COM3", "COM4"};

// The station's texts are 8-bit; Latin-1 maps every byte to one character and back.
QString FromBytes(const std::string& s) {
    // The length is passed explicitly, so a zero byte inside the text does not cut it short.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string ToBytes(const QString& s) {
    return s.toLatin1().toStdString();
}

// Callers pass finite values. The longest such double has 309 digits before the point, so with a
// sign, a point and one decimal it takes 312 characters of the 400. If the conversion fails, the
// result is an empty string.
std::string Fixed(double value, int decimals, char separator) {
    // Locale-independent (printf would follow the C library's locale), and
    // wide enough for any finite double.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    for (char& c : s)
        if (c == '.') c = separator;
    return s;
}

// 11025 shows as "11025.0", 11024.87 as "11024.9".
std::string RateText(double rate, char separator) {
    // A rate that is not finite shows as "0.0", which lies outside the range the hide step accepts
    // and so cannot become the working rate.
    return std::isfinite(rate) ? Fixed(rate, 1, separator) : "0.0";
}

// Whole hertz for the centre frequency box. The box is read back on OK, so a stored 1000.4 shows
// as 1000 and is then stored as 1000 even if nobody edited it.
std::string RoundedText(double value) {
    const double r = vorka::RoundHalfEven(value) + 0.0; // + 0.0: no "-0"
    return std::isfinite(r) ? Fixed(r, 0, '.') : "0";
}

bool ParseBox(const QLineEdit* box, char separator, double& value) {
    return vorka::ParseReal(box->text().toStdString(), separator, value);
}

QLineEdit* MakeEdit(QGroupBox* box, const char* name) {
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name);
    // Relative to the group box: the edit ends at x 113 and y 41, inside the 120 by 50 groups it
    // is used in.
    edit->setGeometry(8, 21, 105, 20);
    return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* title, QRect where) {
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    box->setObjectName(name);
    box->setGeometry(where);
    return box;
}

QComboBox* MakeDeviceBox(QWidget* parent, const char* name, const char* tip) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    // Pressing Enter on typed text must not add it to the list: such an entry would carry no
    // SoundDeviceInfo, and the next refresh would drop it anyway.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Long device names must not widen the dialog; the list shows them whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    box->lineEdit()->setPlaceholderText("default device");
    box->setToolTip(QString::fromLatin1(tip));
    return box;
}

// The index is set first because selecting an entry overwrites the edit text. A name that is not
// listed gives index -1, and the edit text then holds it alone; an empty name leaves the
// placeholder visible.
void SetComboText(QComboBox* box, const std::string& text) {
    const QString t = QString::fromStdString(text);
    box->setCurrentIndex(box->findText(t));
    box->setEditText(t);
}

// The device chosen: a listed entry's own name (whatever its bytes, which a
// QString need not carry whole), otherwise what was typed.
std::string ComboText(const QComboBox* box) {
    const int i = box->currentIndex();
    // Typing does not by itself move the current index, so the entry counts as chosen only while
    // its text still equals what the box shows.
    if (i >= 0 && box->itemText(i) == box->currentText()) {
        const QVariant device = box->itemData(i);
        if (device.canConvert<vorka::SoundDeviceInfo>())
            return device.value<vorka::SoundDeviceInfo>().name;
    }
    return box->currentText().toStdString();
}

// With host API "ALSA", 2 inputs, no outputs and 48000 Hz this reads "ALSA, in 2, out 0, default
// rate 48000 Hz". Without a host API the text starts at "in".
QString DeviceTip(const vorka::SoundDeviceInfo& d) {
    return QString::fromStdString(d.hostApi.empty() ? "" : d.hostApi + ", ") +
           QString("in %1, out %2, default rate %3 Hz")
               .arg(d.inputChannels)
               .arg(d.outputChannels)
               .arg(d.defaultRate);
}

} // namespace

// The base area is placed by fixed coordinates, while the device panel below it uses layouts. The
// panel's height is measured once, after its last group is added, so a new group has to go in
// before that point.
TSetupDlg::TSetupDlg(QWidget* parent, char decimalSeparator)
    : QDialog(parent), decimalSeparator_(decimalSeparator) {
    setObjectName("SetupDlg");
    setWindowTitle("Setup Options");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont font("MS Sans Serif", 8);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    GroupBox3 = MakeGroup(this, "GroupBox3", "Sample Rate Hz", {26, 4, 120, 50});
    SrateEdit = MakeEdit(GroupBox3, "SrateEdit");
    GroupBox1 = MakeGroup(this, "GroupBox1", "Centre Frequency", {26, 58, 120, 50});
    CFreqEdit = MakeEdit(GroupBox1, "CFreqEdit");
    GroupBox2 = MakeGroup(this, "GroupBox2", "Callsign", {26, 113, 120, 50});
    CallsignEdit = MakeEdit(GroupBox2, "CallsignEdit");

    InvertCkBox = new QCheckBox("Inverted QPSK", this);
    InvertCkBox->setObjectName("InvertCkBox");
    InvertCkBox->setGeometry(30, 173, 115, 17);
    NarrowCkBox = new QCheckBox("Narrow Filter", this);
    NarrowCkBox->setObjectName("NarrowCkBox");
    NarrowCkBox->setGeometry(160, 173, 105, 17);

    RadioGroup1 = MakeGroup(this, "RadioGroup1", "PTT control", {162, 4, 103, 160});
    pttGroup_ = new QButtonGroup(this);
    // The rows start at y 18, 46, 74, 102 and 130, and the last one ends at 150 inside the 160
    // high box. The loop index becomes the button id that ItemIndex returns.
    for (std::size_t i = 0; i < kPttItems.size(); ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(kPttItems[i]), RadioGroup1);
        item->setObjectName(QString("RadioGroup1Item%1").arg(i));
        // Five rows spread over the box below its caption.
        item->setGeometry(8, 18 + 28 * static_cast<int>(i), 90, 20);
        pttGroup_->addButton(item, static_cast<int>(i));
        RadioItems[i] = item;
    }
    // The button group is exclusive, so once one item is checked there is always a selection.
    // ShowEvent relies on this when a port name matches no item.
    RadioItems[0]->setChecked(true);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(56, 204, 73, 27);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Escape and the close box reject the dialog as this button does.
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(164, 204, 69, 27);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The devices live below the original client area, revealed by a button in
    // the free corner left of OK; the dialog grows by the area's height. A tool
    // button, so that it never becomes the default button.
    DevicesBtn = new QToolButton(this);
    DevicesBtn->setObjectName("DevicesBtn");
    DevicesBtn->setText("Devices");
    DevicesBtn->setToolTip("Sound devices and COM port device paths");
    DevicesBtn->setCheckable(true);
    QFont plain = font;
    plain.setBold(false);
    DevicesBtn->setFont(plain);
    DevicesBtn->setGeometry(2, 204, 52, 27);

    DevicesPanel = new QWidget(this);
    DevicesPanel->setObjectName("DevicesPanel");
    // Constructing the layout with the panel as parent installs it there, which BuildRigControls
    // needs: it fetches the layout back from the panel to add its own group.
    auto* panelLayout = new QVBoxLayout(DevicesPanel);
    panelLayout->setContentsMargins(8, 0, 8, 8);
    auto* rule = new QFrame(DevicesPanel);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    panelLayout->addWidget(rule);

    auto* sound = new QGroupBox("Sound devices", DevicesPanel);
    sound->setObjectName("SoundGpBox");
    auto* soundForm = new QFormLayout(sound);
    CaptureDeviceBox = MakeDeviceBox(sound, "CaptureDeviceBox",
                                     "A sound device, or file:PATH to receive from a recording");
    PlaybackDeviceBox = MakeDeviceBox(sound, "PlaybackDeviceBox",
                                      "A sound device, or file:PATH to transmit into a WAV file");
    soundForm->addRow("Capture", CaptureDeviceBox);
    soundForm->addRow("Playback", PlaybackDeviceBox);
    panelLayout->addWidget(sound);

    auto* ports = new QGroupBox("COM port devices", DevicesPanel);
    ports->setObjectName("ComPathGpBox");
    auto* portForm = new QFormLayout(ports);
    for (std::size_t i = 0; i < ComPathEdits.size(); ++i) {
        auto* edit = new QLineEdit(ports);
        edit->setObjectName(QString("ComPath%1Edit").arg(i + 1));
        // COM numbers start at 1 and the device paths at 0, so the COM1 row suggests /dev/ttyS0
        // and the COM4 row /dev/ttyS3.
        edit->setPlaceholderText(QString("/dev/ttyS%1").arg(i));
        portForm->addRow(QString::fromLatin1(kPttItems[i + 1]), edit);
        ComPathEdits[i] = edit;
    }
    panelLayout->addWidget(ports);
    // Called here so that the rig group stands between the COM ports and the receiver choice.
    BuildRigControls(DevicesPanel);

    auto* decoder = new QGroupBox("Receiver", DevicesPanel);
    decoder->setObjectName("ReceiverGpBox");
    auto* decoderLayout = new QVBoxLayout(decoder);
    ReceiverBox = new QComboBox(decoder);
    ReceiverBox->setObjectName("ReceiverBox");
    // The item data holds the enumerator, and Fill and HideEvent go by that, so the wording and
    // order of the entries can change without altering what is stored.
    ReceiverBox->addItem("Standard", static_cast<int>(vorka::ReceiverKind::Standard));
    ReceiverBox->addItem("Enhanced (weak signals)",
                         static_cast<int>(vorka::ReceiverKind::Enhanced));
    ReceiverBox->setToolTip("Enhanced: matched filter, phase tracking and soft decisions decode "
                            "the received text; the displays stay as they are");
    decoderLayout->addWidget(ReceiverBox);
    panelLayout->addWidget(decoder);
    // The dialog itself has no layout, so the panel is placed by hand. The size hint covers the
    // groups added above, and the toggle handler reads this height back when it resizes the
    // dialog.
    DevicesPanel->setGeometry(0, kClientHeight, kClientWidth, DevicesPanel->sizeHint().height());
    DevicesPanel->hide();

    // Opening the panel lists the sound devices afresh, so one plugged in since the last opening
    // appears. Closing it leaves the lists and the entered values alone. The fixed size must
    // change in both directions, since the user cannot resize the dialog.
    connect(DevicesBtn, &QToolButton::toggled, this, [this](bool on) {
        if (on) {
            RefreshDeviceLists();
            FilterRigModels();
        }
        DevicesPanel->setVisible(on);
        setFixedSize(kClientWidth, kClientHeight + (on ? DevicesPanel->height() : 0));
    });
}

int TSetupDlg::ItemIndex() const {
    return pttGroup_->checkedId();
}

// Goes through the button's checked state, whose toggled signal does the showing and resizing.
// Asking for the state it already has emits no signal and does nothing.
void TSetupDlg::ShowDevices(bool shown) {
    DevicesBtn->setChecked(shown);
}

void TSetupDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Restoring a minimised window is no new showing.
    if (!event->spontaneous()) ShowEvent();
}

void TSetupDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // QDialog stores its result before it hides, so OK can already be told from Cancel here.
    // Minimising sends a spontaneous hide, which must not be taken for the end of the dialog.
    if (!event->spontaneous()) HideEvent(result() == QDialog::Accepted);
}

// Runs before the station is bound. The sample rate, the centre frequency and the PTT port are
// left to ShowEvent, and the rig controls come from Rig rather than from these settings.
void TSetupDlg::Fill(const vorka::Settings& s) {
    CallsignEdit->setText(FromBytes(s.Callsign));
    InvertCkBox->setChecked(s.InvertQpsk);
    NarrowCkBox->setChecked(s.NarrowFilter);
    SetComboText(CaptureDeviceBox, s.CaptureDevice);
    SetComboText(PlaybackDeviceBox, s.PlaybackDevice);
    for (std::size_t i = 0; i < ComPathEdits.size(); ++i)
        ComPathEdits[i]->setText(QString::fromStdString(s.ComPaths[i]));
    ReceiverBox->setCurrentIndex(ReceiverBox->findData(static_cast<int>(s.Receiver)));
    FillRig();
    // Every showing opens at the original size.
    ShowDevices(false);
}

// Adds the rig group to the panel's existing vertical layout. The two signal connections come
// last: adding the first method moves the combo from no entry to entry 0, and the handler would
// then run before the rows it enables exist.
void TSetupDlg::BuildRigControls(QWidget* panel) {
    using vorka::PttMethod;
    auto* box = new QGroupBox("PTT method", panel);
    box->setObjectName("RigGpBox");
    auto* form = new QFormLayout(box);
    PttMethodBox = new QComboBox(box);
    PttMethodBox->setObjectName("PttMethodBox");
    const std::pair<const char*, PttMethod> methods[] = {
        {"Serial RTS/DTR (PTT control)", PttMethod::Serial},
        {"None (VOX)", PttMethod::None},
        {"CAT through hamlib", PttMethod::Cat},
        {"rigctld", PttMethod::Rigctld},
    };
    for (const auto& [text, method] : methods)
        PttMethodBox->addItem(QString::fromLatin1(text), static_cast<int>(method));
    form->addRow("Method", PttMethodBox);

    catRow_ = new QWidget(box);
    catRow_->setObjectName("RigCatRow");
    auto* cat = new QFormLayout(catRow_);
    cat->setContentsMargins(0, 0, 0, 0);
    RigModelFind = new QLineEdit(catRow_);
    RigModelFind->setObjectName("RigModelFind");
    RigModelFind->setPlaceholderText("maker, model or number");
    RigModelBox = new QComboBox(catRow_);
    RigModelBox->setObjectName("RigModelBox");
    RigModelBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    RigModelBox->setMinimumContentsLength(12);
    RigPortEdit = new QLineEdit(catRow_);
    RigPortEdit->setObjectName("RigPortEdit");
    RigPortEdit->setPlaceholderText("/dev/ttyUSB0");
    RigSpeedBox = new QComboBox(catRow_);
    RigSpeedBox->setObjectName("RigSpeedBox");
    // A speed of 0 stands for "default", both in the item data and in the value TakeRig returns.
    RigSpeedBox->addItem("default", 0);
    for (int speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        RigSpeedBox->addItem(QString::number(speed), speed);
    cat->addRow("Find", RigModelFind);
    cat->addRow("Rig", RigModelBox);
    cat->addRow("Port", RigPortEdit);
    cat->addRow("Speed", RigSpeedBox);
    form->addRow(catRow_);

    rigctldRow_ = new QWidget(box);
    rigctldRow_->setObjectName("RigctldRow");
    auto* net = new QFormLayout(rigctldRow_);
    net->setContentsMargins(0, 0, 0, 0);
    RigctldHostEdit = new QLineEdit(rigctldRow_);
    RigctldHostEdit->setObjectName("RigctldHostEdit");
    RigctldHostEdit->setPlaceholderText(vorka::kRigctldDefaultHost);
    RigctldPortBox = new QSpinBox(rigctldRow_);
    RigctldPortBox->setObjectName("RigctldPortBox");
    // Keeps the value within 16 bits, so the narrowing cast in TakeRig loses nothing.
    RigctldPortBox->setRange(1, 65535);
    net->addRow("rigctld host", RigctldHostEdit);
    net->addRow("rigctld port", RigctldPortBox);
    form->addRow(rigctldRow_);
    ClickRetunesCkBox = new QCheckBox("Clicking a signal retunes the rig", box);
    ClickRetunesCkBox->setObjectName("ClickRetunesCkBox");
    ClickRetunesCkBox->setToolTip(
        "A click in the band waterfall or a double-click in the signal browser keeps the "
        "audio frequency and retunes the rig so that the signal lands on it");
    form->addRow(ClickRetunesCkBox);
    qobject_cast<QVBoxLayout*>(panel->layout())->addWidget(box);

    connect(PttMethodBox, &QComboBox::currentIndexChanged, this, [this] { ShowRigMethod(); });
    connect(RigModelFind, &QLineEdit::textChanged, this, [this] { FilterRigModels(); });
}

// Rows that do not belong to the method are disabled and not hidden, so the panel keeps the height
// measured in the constructor. Choosing CAT also fills the model list.
void TSetupDlg::ShowRigMethod() {
    const auto method = static_cast<vorka::PttMethod>(PttMethodBox->currentData().toInt());
    catRow_->setEnabled(method == vorka::PttMethod::Cat);
    rigctldRow_->setEnabled(method == vorka::PttMethod::Rigctld);
    ClickRetunesCkBox->setEnabled(method == vorka::PttMethod::Cat ||
                                  method == vorka::PttMethod::Rigctld);
    if (method == vorka::PttMethod::Cat) FilterRigModels();
}

void TSetupDlg::FillRig() {
    // A method that is not in the list gives index -1, which is raised to 0, the serial entry.
    PttMethodBox->setCurrentIndex(
        std::max(0, PttMethodBox->findData(static_cast<int>(Rig.method))));
    RigModelFind->clear();
    RigPortEdit->setText(QString::fromStdString(Rig.port));
    const int speed = RigSpeedBox->findData(Rig.speed);
    // A stored speed outside the offered ones, such as 14400, is added to the list so that it can
    // be selected and survives OK. It stays on offer for later showings.
    if (speed < 0) RigSpeedBox->addItem(QString::number(Rig.speed), Rig.speed);
    RigSpeedBox->setCurrentIndex(RigSpeedBox->findData(Rig.speed));
    RigctldHostEdit->setText(QString::fromStdString(Rig.rigctldHost));
    RigctldPortBox->setValue(Rig.rigctldPort);
    ClickRetunesCkBox->setChecked(Rig.clickRetunes);
    // With the list empty, FilterRigModels takes the chosen model from Rig. Otherwise the
    // selection left from the last showing would win over the settings.
    RigModelBox->clear();
    // Called directly because setCurrentIndex sends no signal when the method is the same as last
    // time, and the rows would then keep their old state.
    ShowRigMethod();
}

// The list holds the models that match every word typed; the model chosen
// stays chosen while it matches.
void TSetupDlg::FilterRigModels() {
    // The list is fetched once for the life of the dialog, even if it comes back empty. A model
    // lister set after that has no effect.
    if (!modelsLoaded_) {
        models_ = modelLister_ ? modelLister_() : vorka::ListRigModels();
        modelsLoaded_ = true;
    }
    // The current choice must be read before the list is cleared. If the previous words matched
    // nothing, the list is empty and the choice falls back to the stored model.
    const int chosen = RigModelBox->count() > 0 ? RigModelBox->currentData().toInt() : Rig.model;
    RigModelBox->clear();
    for (const vorka::RigModelInfo& m :
         vorka::FindRigModels(models_, RigModelFind->text().toStdString()))
        RigModelBox->addItem(
            QString::fromStdString(m.maker + " " + m.name + " (" + std::to_string(m.model) + ")"),
            m.model);
    RigModelBox->setCurrentIndex(RigModelBox->findData(chosen));
    // When the chosen model is filtered out, the first match takes its place, and with CAT
    // selected that is the model OK stores.
    if (RigModelBox->currentIndex() < 0 && RigModelBox->count() > 0)
        RigModelBox->setCurrentIndex(0);
}

// Starts from a copy of Rig, so whatever the controls do not set keeps its value and HideEvent can
// compare the two for a change. The model is taken only when the method is CAT; under another
// method the stored one stays.
vorka::RigSettings TSetupDlg::TakeRig() const {
    vorka::RigSettings r = Rig;
    r.method = static_cast<vorka::PttMethod>(PttMethodBox->currentData().toInt());
    // The model list is loaded only once it was looked at.
    if (r.method == vorka::PttMethod::Cat && RigModelBox->currentIndex() >= 0)
        r.model = RigModelBox->currentData().toInt();
    r.port = RigPortEdit->text().trimmed().toStdString();
    r.speed = RigSpeedBox->currentData().toInt();
    const QString host = RigctldHostEdit->text().trimmed();
    // An emptied host field means the default host, the same one the placeholder shows.
    r.rigctldHost = host.isEmpty() ? vorka::kRigctldDefaultHost : host.toStdString();
    r.rigctldPort = static_cast<uint16_t>(RigctldPortBox->value());
    r.clickRetunes = ClickRetunesCkBox->isChecked();
    return r;
}

void TSetupDlg::ShowEvent() {
    // Without a bound station this is a plain showing that touches no port. The flag pairs each
    // show step with one hide step, so the port is not closed twice.
    if (!station_ || showing_) return;
    showing_ = true;
    vorka::Station& st = *station_;
    // The port stays closed while the dialog is open.
    st.ClosePttPort();
    SavedPttPortName = st.settings.PttPortName;
    SrateEdit->setText(QString::fromStdString(RateText(SetupSampleRate, decimalSeparator_)));
    // The text is kept as the box shows it, to tell an edited rate from an untouched one. An unset
    // rate shows "0.0"; OK does not accept it, yet raises no complaint because the text is
    // unchanged.
    shownRate_ = SrateEdit->text();
    refusedRate_.clear();
    CFreqEdit->setText(QString::fromStdString(RoundedText(st.settings.CentreFrequency)));
    // Case-sensitive; a name that matches no item ("NONE") leaves the
    // selection as it was left the last time.
    for (std::size_t i = 0; i < kPttItems.size(); ++i)
        if (st.settings.PttPortName == kPttItems[i]) RadioItems[i]->setChecked(true);
    OKBtn->setFocus();
}

// The PTT port is reopened at the end, whichever way the dialog closed, because it has to use the
// port name, rig and device paths settled above. Work that needs the new rate is left to
// SetupMenuClick.
void TSetupDlg::HideEvent(bool ok) {
    if (!station_ || !showing_) return;
    showing_ = false;
    vorka::Station& st = *station_;
    vorka::Settings& s = st.settings;
    // Shared by both number boxes, and read only after ParseBox has returned true.
    double value = 0.0;
    // A centre frequency the frequency boxes would not accept is refused, and
    // the operator told: the tone on the air must be the one shown.
    if (ok) {
        // Both limits are accepted. On refusal the old centre frequency stays and the dialog still
        // closes as OK, with the other values applied; the message quotes at most 20 characters of
        // the entry.
        if (ParseBox(CFreqEdit, decimalSeparator_, value) && value >= vorka::kBoxMinHz &&
            value <= vorka::kBoxMaxHz)
            s.CentreFrequency = value;
        else
            st.Tell(vorka::MessageKind::Error,
                    "Centre frequency " + ToBytes(CFreqEdit->text().left(20)) +
                        " not accepted: it must be " + std::to_string(vorka::kBoxMinHz) + " to " +
                        std::to_string(vorka::kBoxMaxHz) + " Hz");
    }
    // The rate is kept in the working copy whatever the result; only OK uses it.
    if (ParseBox(SrateEdit, decimalSeparator_, value) && value > 3999.0 && value < 12000.0)
        SetupSampleRate = value;
    else if (ok && SrateEdit->text() != shownRate_)
        refusedRate_ = SrateEdit->text();
    if (ok) {
        const int item = ItemIndex();
        s.PttPortName =
            item >= 0 ? std::string(kPttItems[static_cast<std::size_t>(item)]).substr(0, 4) : "";
        // Every device is closed now: the owner rebuilds them before they reopen.
        if (const vorka::RigSettings rig = TakeRig(); rig != Rig) {
            // Rig is updated before the callback runs, so the dialog and its owner hold the same
            // settings from then on.
            Rig = rig;
            if (rigApplier_) rigApplier_(Rig);
        }
        // TakeDevices stands first so that the fields reach the settings even when no applier is
        // set. The applier runs only if at least one of them changed.
        if (TakeDevices(s) && applier_) applier_(s);
        s.Receiver = static_cast<vorka::ReceiverKind>(ReceiverBox->currentData().toInt());
    } else {
        s.PttPortName = SavedPttPortName;
    }
    st.OpenPttPort();
}

bool TSetupDlg::TakeDevices(vorka::Settings& s) const {
    bool changed = false;
    // A field still showing what it was filled with keeps its bytes, which
    // need not be UTF-8 (a QString would not give them back whole).
    auto take = [&changed](std::string& field, const QString& shown, std::string value) {
        if (field == value || shown == QString::fromStdString(field)) return;
        field = std::move(value);
        changed = true;
    };
    // The shown text decides whether the field was touched, and ComboText supplies the value,
    // which for a listed device is its exact name.
    take(s.CaptureDevice, CaptureDeviceBox->currentText(), ComboText(CaptureDeviceBox));
    take(s.PlaybackDevice, PlaybackDeviceBox->currentText(), ComboText(PlaybackDeviceBox));
    for (std::size_t i = 0; i < ComPathEdits.size(); ++i)
        take(s.ComPaths[i], ComPathEdits[i]->text(), ComPathEdits[i]->text().toStdString());
    return changed;
}

void TSetupDlg::RefreshDeviceLists() {
    if (!lister_) return;
    const std::vector<vorka::SoundDeviceInfo> devices = lister_();
    const std::pair<QComboBox*, bool> boxes[] = {
        {CaptureDeviceBox, true},
        {PlaybackDeviceBox, false},
    };
    for (const auto& [box, capture] : boxes) {
        // Read before clearing, which empties the edit text too. Putting it back afterwards keeps
        // a typed file:PATH, or a device that is no longer present, as the choice.
        const std::string kept = ComboText(box);
        box->clear();
        for (const vorka::SoundDeviceInfo& d : devices) {
            // A device with both inputs and outputs appears in both lists, and one with neither in
            // none.
            if ((capture ? d.inputChannels : d.outputChannels) <= 0) continue;
            box->addItem(QString::fromStdString(d.name), QVariant::fromValue(d));
            box->setItemData(box->count() - 1, DeviceTip(d), Qt::ToolTipRole);
        }
        SetComboText(box, kept);
    }
}

// The order matters: the sound devices are closed before the dialog can have them rebuilt, and
// capture is opened after the new rate plan is in place. Playback is closed here but not opened
// again.
void SetupMenuClick(vorka::Station& station, TSetupDlg& dlg) {
    station.CloseCapture();
    station.ClosePlayback();
    // Taken from the plan at each call, so a rate typed and then cancelled last time does not come
    // back.
    dlg.SetupSampleRate = station.plan.SampleRate;
    dlg.Fill(station.settings);

    if (QScreen* screen = dlg.parentWidget() ? dlg.parentWidget()->screen() : dlg.screen()) {
        const QRect area = screen->availableGeometry();
        // Fill has already folded the device panel away, so the dialog is centred at its base
        // height. Opening the panel later extends it downwards.
        dlg.move(area.center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    }
    // Bound just for the length of exec, since ShowEvent and HideEvent do nothing without a
    // station. Both run inside exec, so the centre frequency, PTT port, rig and device choices are
    // already stored when it returns.
    dlg.station_ = &station;
    const bool ok = dlg.exec() == QDialog::Accepted;
    dlg.station_ = nullptr;

    if (ok) {
        // Also when the rate is unchanged: the plan starts the decimator afresh.
        station.ComputeRatePlan(dlg.SetupSampleRate);
        station.settings.InvertQpsk = dlg.InvertCkBox->isChecked();
        station.settings.NarrowFilter = dlg.NarrowCkBox->isChecked();
        // Cut to ten characters first; Latin-1 gives one byte for each, so the stored callsign is
        // at most ten bytes.
        station.settings.Callsign = ToBytes(dlg.CallsignEdit->text().left(10));
        // Any tuning since is discarded.
        station.SetFrequency(station.settings.CentreFrequency, vorka::SideBoth);
        // A typed rate that was not taken is not dropped without a word.
        if (!dlg.refusedRate_.isEmpty()) {
            // Read after the plan was computed again, so the warning names the rate now in force
            // and not the one typed.
            const double rate = station.plan.SampleRate;
            station.host.ShowMessage(
                vorka::MessageKind::Warning,
                "Sample rate " + dlg.refusedRate_.trimmed().toStdString() +
                    " not accepted: it must be more than 3999 and less than 12000 Hz. " +
                    (rate > 0.0 ? "It stays " + RateText(rate, dlg.decimalSeparator_) + " Hz."
                                : std::string("No sample rate is set.")));
        }
    }
    // Opens nothing while no rate is set.
    station.OpenCapture();
}
