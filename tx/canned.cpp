// CW identification, CQ call, Tune and sending a text file.
#include "app/station.h"

namespace vorka {

namespace {
// Only ASCII a to z change, so 'a' (97) becomes 65. The cast to unsigned comes first, and bytes
// above 127 pass through unaltered.
uint8_t Upper(char ch) {
    const auto c = static_cast<uint8_t>(ch);
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}
} // namespace

void Station::SendCwId(const std::string& text) {
    if (!Enabled(Control::CwIdBtn)) return; // an identification is already queued
    // The disabled button doubles as the busy flag tested above, so a second call queues nothing.
    SetEnabled(Control::CwIdBtn, false);
    SetEnabled(Control::CqBtn, false);
    const int mode = OperatingMode;
    OperatingMode = ModeCw;
    QueueTx(' ');
    for (char ch : text) QueueTx(Upper(ch));
    QueueTx(TxEnd);
    txq.TxOffPending = true;
    SetEnabled(Control::TxWindow, false);
    SetEnabled(Control::TuneBtn, false);
    NextTxItem();
    OperatingMode = mode;
}

void Station::SendCq() {
    if (!Enabled(Control::CqBtn)) return;
    SetEnabled(Control::CqBtn, false);
    const std::string& call = settings.Callsign;
    std::string cq = "\rCQ CQ CQ de " + call + " " + call + " " + call;
    // The cap applies to one copy. A call of n characters gives 15 + 3n, so 4 characters make 27
    // and three copies queue 81.
    if (cq.size() > 255) cq.resize(255);
    for (int i = 0; i < 3; ++i)
        for (char ch : cq) QueueTx(static_cast<uint8_t>(ch));
    for (char ch : std::string("\rpse K\r\r")) QueueTx(static_cast<uint8_t>(ch));
    SendCwId("DE " + call);
}

void Station::TuneBtnClick() {
    QueueTx(TxTune);
    NextTxItem();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

bool Station::StartFileSend(const std::string& fileName) {
    auto file = std::make_unique<std::ifstream>(fileName, std::ios::binary);
    if (!*file) {
        Tell(MessageKind::Error, "Cannot open file " + fileName);
        return false;
    }
    DispatchTxItem(static_cast<uint8_t>(OperatingMode));
    if (txAbandoned_) return false; // playback would not open; already reported
    NextTxItem();
    // Ownership moves only after both checks have passed. On an early return the local pointer
    // closes the file and the controls stay as they were.
    sendFile_ = std::move(file);
    host.ShowSendFileName(fileName);
    SetEnabled(Control::FileSendGpBox, true);
    SetEnabled(Control::FileSendMenu, false);
    return true;
}

// Takes one byte per call and needs sendFile_ to be set. The int result keeps byte 0xFF distinct
// from end of file.
void Station::ReadSendFile() {
    std::istream& in = *sendFile_;
    const int ch = in.get();
    if (ch == std::char_traits<char>::eof()) {
        if (in.bad()) Tell(MessageKind::Error, "Error reading Send file");
        EndFileSend();
        return;
    }
    DispatchTxItem(static_cast<uint8_t>(ch));
}

// Shared by end of file, read error and abort; resetting an already empty pointer does no harm.
void Station::EndFileSend() {
    sendFile_.reset();
    SetEnabled(Control::FileSendGpBox, false);
    SetEnabled(Control::FileSendMenu, true);
}

void Station::FileAbortBtnClick() {
    EndFileSend();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

} // namespace vorka
