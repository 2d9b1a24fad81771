#include "core/band/record.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vorka::band {

namespace {

// Unicode code points of 0x80..0x9F in Windows-1252.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Handles code points up to 0xFFFF, as there is no four-byte form; the callers here pass at most
// 0x2122. For example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0u | (cp >> 6));
        out += static_cast<char>(0x80u | (cp & 0x3Fu));
    } else {
        out += static_cast<char>(0xE0u | (cp >> 12));
        out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
        out += static_cast<char>(0x80u | (cp & 0x3Fu));
    }
}

// Scale 10 keeps one decimal and 100 keeps two, with halves going away from zero: 1000.25 at scale
// 10 gives 10002.5, then 10003, then 1000.3.
double Rounded(double value, double scale) {
    return std::round(value * scale) / scale;
}

} // namespace

const char* ModeName(SignalMode mode) {
    return mode == SignalMode::Qpsk ? "qpsk" : "bpsk";
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Plain char may be signed, so without this cast bytes from 0x80 up could compare as
        // negative and miss the table.
        const auto b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b < 0xA0)
            AppendUtf8(out, kHighControls[b - 0x80u]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string RecordJson(const BandRecord& record) {
    // The ordered variant writes keys in the order they are assigned below; the default json type
    // would sort them.
    nlohmann::ordered_json j;
    j["freq"] = Rounded(record.frequencyHz, 10.0);
    if (record.withRf) {
        if (record.rfFrequencyHz)
            j["rf_freq"] = Rounded(*record.rfFrequencyHz, 10.0);
        else
            j["rf_freq"] = nullptr;
    }
    j["start"] = Rounded(record.startSeconds, 100.0);
    j["end"] = Rounded(record.endSeconds, 100.0);
    j["snr"] = Rounded(record.snrDb, 10.0);
    j["mode"] = ModeName(record.mode);
    if (record.call)
        j["call"] = *record.call;
    else
        j["call"] = nullptr;
    j["text"] = Windows1252ToUtf8(record.text);
    if (record.utc) {
        j["utc"] = *record.utc;
        j["partial"] = record.partial;
    }
    // The library escapes the controls below 0x20; DEL and the C1 controls
    // are escaped here, so nothing invisible reaches a terminal. In valid
    // UTF-8 a 0xC2 byte always starts a character, so the C1 test is exact.
    const std::string dumped = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto b = static_cast<uint8_t>(dumped[i]);
        // A value no byte can have, so it cannot be mistaken for a character to escape.
        unsigned escape = 0x100; // none
        if (b == 0x7F) {
            escape = 0x7F;
        } else if (b == 0xC2 && i + 1 < dumped.size()) {
            const auto next = static_cast<uint8_t>(dumped[i + 1]);
            if (next >= 0x80 && next < 0xA0) {
                escape = next;
                ++i;
            }
        }
        if (escape == 0x100) {
            out += dumped[i];
        } else {
            // Backslash, u, four hex digits and the terminator take seven bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", escape);
            out += buf;
        }
    }
    return out;
}

std::string RecordText(const BandRecord& record) {
    char head[96];
    std::snprintf(head, sizeof head, "%.1f ", record.frequencyHz);
    std::string line = head;
    if (record.withRf) {
        if (record.rfFrequencyHz)
            std::snprintf(head, sizeof head, "%.1f ", *record.rfFrequencyHz);
        else
            std::snprintf(head, sizeof head, "- ");
        line += head;
    }
    std::snprintf(head, sizeof head, "%.2f ", record.startSeconds);
    line += head;
    line += record.call ? *record.call : "-";
    line += ' ';
    // Text from the air goes to a terminal: a control code (C0, DEL, and the
    // C1 range, which a terminal may also take from its UTF-8 form) would act
    // on it, so each is shown as \xNN, and a backslash doubled so that the
    // line reads back one way.
    for (const char c : record.text) {
        const auto b = static_cast<uint8_t>(c);
        if (c == '\r' || c == '\n') {
            line += ' ';
        } else if (c == '\\') {
            line += "\\\\";
        } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned>(b));
            line += code;
        } else {
            line += c;
        }
    }
    return line;
}

std::string UtcText(double unixSeconds) {
    using namespace std::chrono;
    // Floor, not truncation, keeps times before 1970 in order: -0.0005 s becomes -1 ms, which
    // prints as 23:59:59.999 on 1969-12-31.
    const auto ms = static_cast<int64_t>(std::floor(unixSeconds * 1000.0));
    const sys_time<milliseconds> t{milliseconds{ms}};
    // Rounding down to the day leaves a remainder from 0 to just under 24 hours. For 90061.25 s
    // the day is 1970-01-02 and the rest is 01:01:01.250.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{t - day};
    char buf[40];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buf;
}

} // namespace vorka::band
