// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/adif.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace vorka {

namespace {

// Gives one output byte per character, so the length AdifField takes afterwards matches what is
// written. The two bytes C3 A9 become a single '?', and a CR LF pair becomes two spaces.
std::string AsciiOnly(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 32 && c <= 126) {
            out += static_cast<char>(c);
        } else if (c < 0x80 || c >= 0xC0) {
            // A control code, or the first byte of a UTF-8 character (its
            // continuation bytes 0x80..0xBF add nothing).
            out += c == '\r' || c == '\n' || c == '\t' ? ' ' : '?';
        }
    }
    return out;
}

// Changes bytes in place and keeps the length, which ParseAdif needs to use positions found in the
// copy on the original text. The cast to unsigned char is required because toupper is undefined
// for negative values.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The reentrant call fills the local struct instead of a shared static one. If the conversion
// fails, the fields stay zero.
std::tm Utc(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// YYYYMMDD in UTC; tm counts years from 1900 and months from 0, hence the two additions.
std::string Date(std::time_t t) {
    const std::tm tm = Utc(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string Time(std::time_t t) {
    const std::tm tm = Utc(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Fixed notation, rounded to the given decimals: 14.07 with 6 gives 14.070000.
std::string Number(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The band table of ADIF 3.1.4: name, lower and upper edge in Hz (the table
// gives MHz to the hertz), both edges inside the band.
struct AdifBandEdges {
    const char* name;
    long long lowHz;
    long long highHz;
};

// Whole hertz in 64 bits, since the upper bands exceed the 32-bit range. The ranges do not overlap
// (6m ends at 54000000, 5m begins at 54000001), so the first match is the only one.
constexpr AdifBandEdges kAdifBands[] = {
    {"2190m", 135700LL, 137800LL},
    {"630m", 472000LL, 479000LL},
    {"560m", 501000LL, 504000LL},
    {"160m", 1800000LL, 2000000LL},
    {"80m", 3500000LL, 4000000LL},
    {"60m", 5060000LL, 5450000LL},
    {"40m", 7000000LL, 7300000LL},
    {"30m", 10100000LL, 10150000LL},
    {"20m", 14000000LL, 14350000LL},
    {"17m", 18068000LL, 18168000LL},
    {"15m", 21000000LL, 21450000LL},
    {"12m", 24890000LL, 24990000LL},
    {"10m", 28000000LL, 29700000LL},
    {"8m", 40000000LL, 45000000LL},
    {"6m", 50000000LL, 54000000LL},
    {"5m", 54000001LL, 69900000LL},
    {"4m", 70000000LL, 71000000LL},
    {"2m", 144000000LL, 148000000LL},
    {"1.25m", 222000000LL, 225000000LL},
    {"70cm", 420000000LL, 450000000LL},
    {"33cm", 902000000LL, 928000000LL},
    {"23cm", 1240000000LL, 1300000000LL},
    {"13cm", 2300000000LL, 2450000000LL},
    {"9cm", 3300000000LL, 3500000000LL},
    {"6cm", 5650000000LL, 5925000000LL},
    {"3cm", 10000000000LL, 10500000000LL},
    {"1.25cm", 24000000000LL, 24250000000LL},
    {"6mm", 47000000000LL, 47200000000LL},
    {"4mm", 75500000000LL, 81000000000LL},
    {"2.5mm", 119980000000LL, 123000000000LL},
    {"2mm", 134000000000LL, 149000000000LL},
    {"1mm", 241000000000LL, 250000000000LL},
    {"submm", 300000000000LL, 7500000000000LL},
};

} // namespace

// The returned view points at a string literal in the table, so it stays valid after the call.
std::string_view AdifBand(double frequencyHz) {
    // FREQ is written to the hertz; the band is read from the same figure.
    if (!std::isfinite(frequencyHz) || frequencyHz < 0.0 || frequencyHz > 1e13) return {};
    // Rounding comes after the range check, because llround has no defined result for values that
    // do not fit. At the top of 20m, 14350000.4 rounds to 14350000 and is inside, while 14350000.5
    // rounds to 14350001 and is outside.
    const auto hz = std::llround(frequencyHz);
    for (const AdifBandEdges& b : kAdifBands)
        if (hz >= b.lowHz && hz <= b.highHz) return b.name;
    return {};
}

// The length counts the converted text, not the input: NAME with a five-byte UTF-8 "José" gives
// "<NAME:4>Jos? ". The trailing space lies outside the counted value.
std::string AdifField(std::string_view name, std::string_view value) {
    const std::string v = AsciiOnly(value);
    if (v.empty()) return {};
    return "<" + std::string(name) + ":" + std::to_string(v.size()) + ">" + v + " ";
}

// The leading text must not begin with '<', which marks a header in ADIF. ParseAdif skips all of
// this by looking for <EOH>.
std::string AdifHeader(std::string_view programVersion) {
    return "Vorka contact log\r\n" + AdifField("ADIF_VER", kAdifVersion) +
           AdifField("PROGRAMID", "Vorka") + AdifField("PROGRAMVERSION", programVersion) +
           "\r\n<EOH>\r\n";
}

// Fields whose value is empty vanish through AdifField, so optional ones need no test here. Start
// and end each carry their own date, which keeps a contact that runs past midnight UTC
// unambiguous.
std::string AdifRecord(const Contact& c) {
    std::string r;
    r += AdifField("CALL", Upper(c.call));
    r += AdifField("NAME", c.name);
    r += AdifField("QSO_DATE", Date(c.start));
    r += AdifField("TIME_ON", Time(c.start));
    r += AdifField("QSO_DATE_OFF", Date(c.end));
    r += AdifField("TIME_OFF", Time(c.end));
    r += AdifField("MODE", c.mode);
    r += AdifField("SUBMODE", c.submode);
    r += AdifField("RST_SENT", c.rstSent);
    r += AdifField("RST_RCVD", c.rstReceived);
    // FREQ (MHz) needs the rig's dial; the audio frequency is always known
    // and kept in a field of this program's own.
    if (c.frequencyHz && std::isfinite(*c.frequencyHz)) {
        // Six decimals of a megahertz are single hertz, the same resolution AdifBand rounds to.
        // Outside every band, FREQ is still written and BAND drops out.
        r += AdifField("FREQ", Number(*c.frequencyHz / 1e6, 6));
        r += AdifField("BAND", AdifBand(*c.frequencyHz));
    }
    r += AdifField("APP_VORKA_AUDIO_HZ", Number(c.audioHz, 0));
    r += AdifField("STATION_CALLSIGN", Upper(c.myCall));
    r += "<EOR>\r\n";
    return r;
}

// Walks from tag to tag and takes each value by its declared length, so a '<' inside a value is
// not mistaken for a tag. Only an <EOR> stores a record; fields still pending at the end are
// discarded.
std::vector<std::map<std::string, std::string>> ParseAdif(std::string_view text) {
    std::vector<std::map<std::string, std::string>> records;
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    // Fields before <EOH> belong to the header, when there is one.
    const std::string upper = Upper(text);
    // The search runs on the upper-cased copy so that any letter case of the tag matches; 5 is the
    // tag's length.
    const std::size_t eoh = upper.find("<EOH>");
    if (eoh != std::string::npos) i = eoh + 5;
    while (i < text.size()) {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('>', open);
        if (close == std::string_view::npos) break;
        const std::string tag = Upper(text.substr(open + 1, close - open - 1));
        i = close + 1;
        if (tag == "EOR") {
            // A moved-from map has unspecified contents, so it is cleared before the next record.
            // An <EOR> with no fields before it still adds an empty record.
            records.push_back(std::move(fields));
            fields.clear();
            continue;
        }
        const std::size_t colon = tag.find(':');
        // A tag without a length has no value to skip, so scanning resumes just after its '>'.
        if (colon == std::string::npos) continue;
        const std::string name = tag.substr(0, colon);
        std::string length = tag.substr(colon + 1);
        if (const std::size_t type = length.find(':'); type != std::string::npos)
            length.resize(type); // <NAME:LENGTH:TYPE>
        // Nine digits at most keep the number below 2^32, so stoul cannot go out of range and
        // throw.
        if (length.empty() || length.size() > 9) continue;
        bool digits = true;
        for (char ch : length)
            digits = digits && std::isdigit(static_cast<unsigned char>(ch));
        // stoul alone would accept a sign or leading blanks, and would throw on text with no
        // number.
        if (!digits) continue;
        const std::size_t n = std::stoul(length);
        // Comparing with what remains avoids the overflow that i + n could have; i never exceeds
        // the size here, because '>' was found inside the text.
        if (n > text.size() - i) break; // cut short
        // A name repeated within a record keeps its last value. For "<NAME:3>A<B " the value is
        // "A<B", and the scan goes on at the space after it.
        fields[name] = std::string(text.substr(i, n));
        i += n;
    }
    return records;
}

} // namespace vorka
