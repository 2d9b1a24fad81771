// SPDX-License-Identifier: GPL-3.0-or-later
// CW identification, CQ call, Tune and sending a text file.
#include "core/station/station.h"

#include "core/tx/send_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorka {

namespace {
// The cast comes first so that a byte above 0x7F is not negative in the range test. 'k' (0x6B)
// becomes 'K' (0x4B).
uint8_t Upper(char ch) {
    const auto c = static_cast<uint8_t>(ch);
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}
} // namespace

void Station::SendCwId(const std::string& text) {
    if (!Enabled(Control::CwIdBtn)) return; // an identification is already queued
    SetEnabled(Control::CwIdBtn, false);
    SetEnabled(Control::CqBtn, false);
    const int mode = OperatingMode;
    // QueueTx passes OperatingMode along with each character, so the text is queued as CW whatever
    // mode is chosen. Restore it only after the last QueueTx.
    OperatingMode = ModeCw;
    QueueTx(' ');
    for (char ch : text)
        QueueTx(Upper(ch));
    QueueTx(TxEnd);
    // TxEnd is already queued behind the text, so a TxOff from here on stops at once instead of
    // queueing a second one.
    txq.TxOffPending = true;
    SetEnabled(Control::TxWindow, false);
    SetEnabled(Control::TuneBtn, false);
    NextTxItem();
    OperatingMode = mode;
}

void Station::SendCq() {
    if (!Enabled(Control::CqBtn)) return;
    const std::string& call = settings.Callsign;
    std::string cq = "\rCQ CQ CQ de " + call + " " + call + " " + call;
    // With a call of n characters cq is 15 + 3n long, so only a call of more than 80 is cut.
    if (cq.size() > 255) cq.resize(255);
    const std::string close = "\rpse K\r\r";
    // A call the alphabet cannot code would key a carrier that says nothing.
    if (OperatingMode != ModeCw) {
        for (char ch : cq + close)
            if (!varicode.Codable(static_cast<uint8_t>(ch))) {
                Tell(MessageKind::Warning,
                     "CQ not sent: the alphabet has no code for some of its characters");
                return;
            }
    }
    SetEnabled(Control::CqBtn, false);
    for (int i = 0; i < 3; ++i)
        for (char ch : cq)
            QueueTx(static_cast<uint8_t>(ch));
    for (char ch : close)
        QueueTx(static_cast<uint8_t>(ch));
    // Up to here the call is only queued; SendCwId adds the identification and TxEnd, and its
    // NextTxItem sets the queue going.
    SendCwId("DE " + call);
}

void Station::TuneBtnClick() {
    // Tune sends nine carrier symbols; PlaybackBlockDone then repeats the last code while the FIFO
    // is empty, so the carrier holds until another item follows.
    QueueTx(TxTune);
    NextTxItem();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

std::string Station::SendFileText(const std::string& raw, std::size_t& skipped) {
    // The qualifier picks the free function; without it the method would call itself.
    return vorka::SendFileText(raw, skipped);
}

bool Station::StartFileSend(const std::string& fileName) {
    // Checked and read before anything keys: a directory, a device or a file
    // that cannot be read never starts a transmission.
    namespace fs = std::filesystem;
    std::error_code ec;
    std::ifstream in;
    // With ec a failed lookup gives false instead of throwing, and the stream stays closed for the
    // next test.
    if (fs::is_regular_file(fileName, ec)) in.open(fileName, std::ios::binary);
    if (!in.is_open() || !in) {
        Tell(MessageKind::Error, "Cannot open file " + fileName);
        return false;
    }
    std::ostringstream raw;
    raw << in.rdbuf();
    // Inserting an empty file sets only failbit, so testing bad() lets it through.
    if (in.bad() || raw.bad()) {
        Tell(MessageKind::Error, "Error reading Send file");
        return false;
    }
    std::size_t skipped = 0;
    std::string text = SendFileText(raw.str(), skipped);
    // In BPSK and QPSK a character the alphabet has no code for is left out,
    // as a typed one is refused.
    std::size_t uncoded = 0;
    if (OperatingMode != ModeCw) {
        const auto end = std::remove_if(text.begin(), text.end(), [&](char ch) {
            return !varicode.Codable(static_cast<uint8_t>(ch));
        });
        // remove_if has moved the kept characters to the front in order, so the leftover tail is
        // as long as the number dropped.
        uncoded = static_cast<std::size_t>(text.end() - end);
        text.erase(end, text.end());
        if (uncoded > 0 && text.empty()) {
            Tell(MessageKind::Error,
                 "Nothing to send: the alphabet has no code for the characters of " + fileName);
            return false;
        }
    }
    // Dispatched directly, not queued, so any preamble or mode change goes ahead of the file's
    // first character. It also clears txAbandoned_ left by an earlier transmission.
    DispatchTxItem(static_cast<uint8_t>(OperatingMode));
    if (txAbandoned_) return false; // playback would not open; already reported
    NextTxItem();
    sendText_ = std::move(text);
    sendPos_ = 0;
    fileSending_ = true;
    host.ShowSendFileName(fileName);
    SetEnabled(Control::FileSendGpBox, true);
    SetEnabled(Control::FileSendMenu, false);
    if (skipped > 0)
        Tell(MessageKind::Warning, std::to_string(skipped) +
                                       (skipped == 1 ? " character" : " characters") +
                                       " of the file have no Windows-1252 code and are not sent");
    if (uncoded > 0)
        Tell(MessageKind::Warning,
             std::to_string(uncoded) + (uncoded == 1 ? " character" : " characters") +
                 " of the file have no code in the alphabet and are not sent");
    return true;
}

// NextTxItem calls this when the symbol FIFO is empty, one character a time, so queued typing
// waits for the file. Reaching the end queues no TxEnd: the transmission stays up.
void Station::ReadSendFile() {
    if (sendPos_ >= sendText_.size()) {
        EndFileSend();
        return;
    }
    DispatchTxItem(static_cast<uint8_t>(sendText_[sendPos_++]));
}

void Station::EndFileSend() {
    fileSending_ = false;
    sendText_.clear();
    sendText_.shrink_to_fit();
    sendPos_ = 0;
    SetEnabled(Control::FileSendGpBox, false);
    SetEnabled(Control::FileSendMenu, true);
}

void Station::FileAbortBtnClick() {
    // Symbols already in the FIFO still play.
    EndFileSend();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

} // namespace vorka
