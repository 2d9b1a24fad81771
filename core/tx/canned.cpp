// CW identification, CQ call, Tune and sending a text file.
#include "core/station/station.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorka {

namespace {
// Only a to z change, so 'a' (97) becomes 'A' (65) and other bytes pass as they are. The Morse
// table covers 0x20 to 0x5D, which leaves lower case letters outside it.
uint8_t Upper(char ch) {
    const auto c = static_cast<uint8_t>(ch);
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}
} // namespace

// Queues the text in Morse followed by the end code, then starts on the queue. The disabled button
// doubles as the guard against a second identification.
void Station::SendCwId(const std::string& text) {
    if (!Enabled(Control::CwIdBtn)) return; // an identification is already queued
    SetEnabled(Control::CwIdBtn, false);
    SetEnabled(Control::CqBtn, false);
    const int mode = OperatingMode;
    // ModeCw holds only while the identification is queued and the next item taken; the operator's
    // mode is put back as the last step.
    OperatingMode = ModeCw;
    QueueTx(' ');
    for (char ch : text)
        QueueTx(Upper(ch));
    QueueTx(TxEnd);
    txq.TxOffPending = true;
    SetEnabled(Control::TxWindow, false);
    SetEnabled(Control::TuneBtn, false);
    NextTxItem();
    OperatingMode = mode;
}

// Only queues the CQ text. The closing SendCwId adds the Morse identification and the end code,
// and its NextTxItem call sets the queue going.
void Station::SendCq() {
    if (!Enabled(Control::CqBtn)) return;
    SetEnabled(Control::CqBtn, false);
    const std::string& call = settings.Callsign;
    std::string cq = "\rCQ CQ CQ de " + call + " " + call + " " + call;
    // Capped before the repeats, so the three copies queue at most 765 bytes however long the call
    // sign is.
    if (cq.size() > 255) cq.resize(255);
    for (int i = 0; i < 3; ++i)
        for (char ch : cq)
            QueueTx(static_cast<uint8_t>(ch));
    for (char ch : std::string("\rpse K\r\r"))
        QueueTx(static_cast<uint8_t>(ch));
    SendCwId("DE " + call);
}

void Station::TuneBtnClick() {
    QueueTx(TxTune);
    NextTxItem();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

namespace {

// Windows-1252 codes 0x80..0x9F by their Unicode characters (0: no character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 code of a character; -1 when it has none.
int Cp1252Code(char32_t c) {
    // In these two ranges the Windows-1252 code equals the Unicode value. U+0080 to U+009F fall
    // through to the table, match nothing there and give -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    // The position in the table gives the code: U+2019 stands at index 18, so it returns 0x80 + 18
    // = 0x92.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

// The characters of s when it is valid UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF); false otherwise.
bool DecodeUtf8(const std::string& s, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes and c gathers the bits. E2 82 AC starts with n = 2 and c
        // = 2, grows to 130 and ends as 0x20AC.
        int n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            c = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            c = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            c = b & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past it.
        if (i + static_cast<std::size_t>(n) >= s.size() && n > 0) return false;
        for (int k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0u) != 0x80u) return false;
            c = (c << 6) | (t & 0x3Fu);
        }
        // Three and four byte forms can still spell a value that fits a shorter form, such as E0
        // 80 80. Two byte forms need no such test, since a lead byte of at least 0xC2 already
        // gives 0x80 or more.
        if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

} // namespace

std::string Station::SendFileText(const std::string& raw, std::size_t& skipped) {
    skipped = 0;
    std::string bytes;
    std::u32string chars;
    // One invalid sequence anywhere makes the whole file count as 8-bit text; the partly filled
    // chars is then ignored.
    const bool utf8 = DecodeUtf8(raw, chars);
    if (utf8) {
        bytes.reserve(raw.size());
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 && chars[i] == 0xFEFF) continue; // a byte order mark is no text
            const int code = Cp1252Code(chars[i]);
            if (code < 0) {
                ++skipped;
                continue;
            }
            bytes.push_back(static_cast<char>(code));
        }
    } else {
        bytes = raw; // 8-bit text: its codes as they are
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c <= 4) continue; // queue codes, not characters: NUL would end the transmission
        // Looks back in the source bytes, not in out, so CR LF stays a single pair while two bare
        // LFs become two CR LF pairs.
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool Station::StartFileSend(const std::string& fileName) {
    // Checked and read before anything keys: a directory, a device or a file
    // that cannot be read never starts a transmission.
    namespace fs = std::filesystem;
    // With the error code a failed lookup returns false instead of throwing; the stream then stays
    // closed and the message below covers it.
    std::error_code ec;
    std::ifstream in;
    if (fs::is_regular_file(fileName, ec)) in.open(fileName, std::ios::binary);
    if (!in.is_open() || !in) {
        Tell(MessageKind::Error, "Cannot open file " + fileName);
        return false;
    }
    std::ostringstream raw;
    raw << in.rdbuf();
    // Tests bad() and not fail(), because inserting an empty file sets the fail bit on raw. An
    // empty file therefore passes and ends at the first ReadSendFile.
    if (in.bad() || raw.bad()) {
        Tell(MessageKind::Error, "Error reading Send file");
        return false;
    }
    std::size_t skipped = 0;
    std::string text = SendFileText(raw.str(), skipped);
    // The mode code goes ahead of the text. If this step is abandoned, the return below leaves the
    // file state and the controls untouched.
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
    return true;
}

// Hands over one byte per call. The end is noticed on the call after the last byte: a text of five
// bytes takes five calls, and the sixth ends the sending.
void Station::ReadSendFile() {
    if (sendPos_ >= sendText_.size()) {
        EndFileSend();
        return;
    }
    DispatchTxItem(static_cast<uint8_t>(sendText_[sendPos_++]));
}

// Shared by the normal end and the abort button. It drops the text and swaps the controls back but
// queues no end code.
void Station::EndFileSend() {
    fileSending_ = false;
    sendText_.clear();
    sendText_.shrink_to_fit();
    sendPos_ = 0;
    SetEnabled(Control::FileSendGpBox, false);
    SetEnabled(Control::FileSendMenu, true);
}

void Station::FileAbortBtnClick() {
    EndFileSend();
    if (Enabled(Control::TxWindow)) host.FocusTxWindow();
}

} // namespace vorka
