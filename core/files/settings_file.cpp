/*
 * Holds an INI file in memory as a list of lines and moves the operator's settings in and out of
 * it. Load hands the file's text to Parse, which fills the list; Get and Set then scan those lines
 * afresh on each call, so there is no index to keep in step. Set changes memory only, and Text
 * returns the whole content for saving. ReadSettings and WriteSettings pass real numbers through
 * ParseReal and FormatReal, and both directions need the same decimal separator, or a stored
 * fraction no longer parses.
 */
#include "core/files/settings_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/rx/rate_plan.h"
#include "core/station/frequency.h"
#include "core/station/frequency_entry.h"

namespace vorka {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The section name of a "[name]" line, or nothing.
std::optional<std::string> SectionOf(std::string_view line) {
    line = Trim(line);
    // Text after the closing bracket is ignored, so "[ Rig ] x" gives "rig". A line with no
    // closing bracket is no section, and KeyValue refuses it too because of its '[', so the
    // current section simply goes on.
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Lower(Trim(line.substr(1, close - 1)));
}

// key and value of a "key=value" line.
bool KeyValue(std::string_view line, std::string& key, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
    // Splits at the first '=', so a value may itself contain one. "port=" succeeds with an empty
    // value, which callers can tell from an absent key. The value is a view into the caller's line
    // and lasts only as long as that line.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Lower(Trim(t.substr(0, eq)));
    value = Trim(t.substr(eq + 1));
    return true;
}

} // namespace

bool IniFile::Load(const std::string& path) {
    lines_.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    // Binary mode leaves line ends untouched on every platform; Parse takes off the carriage
    // returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    return !in.bad();
}

void IniFile::Parse(std::string_view text) {
    lines_.clear();
    // The loop ends once the text is used up, so a final newline adds no empty line: "a\nb\n"
    // gives two lines. Text ends each line with CRLF, so repeated loading and saving does not make
    // the file grow.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const std::string wantSection = Lower(section), wantKey = Lower(key);
    bool inSection = false;
    for (const std::string& line : lines_) {
        if (auto s = SectionOf(line)) {
            // Sections with the same name are read as one, and the first matching key wins.
            inSection = *s == wantSection;
            continue;
        }
        std::string k;
        std::string_view v;
        if (inSection && KeyValue(line, k, v) && k == wantKey) return std::string(v);
    }
    return std::nullopt;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string wantSection = Lower(section), wantKey = Lower(key);
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    // Stays empty until the section's header is seen, which is how a missing section is told from
    // one without keys. Blank and comment lines do not move it: with "[vorka]", "a=1", "" and
    // "[rig]", a new key goes in at index 2, ahead of the blank line.
    std::optional<std::size_t> sectionEnd; // index after the section's last key line
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (auto s = SectionOf(lines_[i])) {
            inSection = *s == wantSection;
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::string k;
        std::string_view v;
        if (KeyValue(lines_[i], k, v)) {
            // Changes the first match only, the same one Get returns.
            if (k == wantKey) {
                // The key keeps the spelling it has in the file.
                const std::string_view t = Trim(lines_[i]);
                lines_[i] = std::string(Trim(t.substr(0, t.find('=')))) + "=" + std::string(value);
                return;
            }
            sectionEnd = i + 1;
        }
    }
    if (!sectionEnd) {
        // Sets the new section apart with one blank line, unless the file is empty or already ends
        // in a blank line.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        std::string header = "[";
        header.append(section).append("]");
        lines_.push_back(std::move(header));
        lines_.push_back(entry);
        return;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
}

std::string IniFile::Text() const {
    std::string out;
    for (const std::string& line : lines_)
        out += line + "\r\n";
    return out;
}

// Copies the number into a normal form while checking it, then converts that. value is written
// only on success, so a caller's fallback survives a failure. With sep ',' the text "7,5" becomes
// "7.5", while "7.5" stops at the dot and is refused.
bool ParseReal(std::string_view text, char sep, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [&](std::size_t k) { return k < n && (text[k] == ' ' || text[k] == '\t'); };
    auto digit = [&](std::size_t k) {
        return k < n && std::isdigit(static_cast<unsigned char>(text[k])) != 0;
    };
    while (blank(i))
        ++i;
    std::string normal; // the number with a "." separator, for from_chars
    if (i < n && (text[i] == '+' || text[i] == '-')) normal += text[i++];
    bool any = false, point = false;
    for (; i < n; ++i) {
        if (digit(i)) {
            normal += text[i];
            any = true;
        } else if (text[i] == sep && !point) {
            normal += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!any && !point) return false;
    // A separator without digits counts as zero: "." becomes ".0". A sign alone was refused just
    // above.
    if (!any) normal += '0';
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::string exp = "e";
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) exp += text[i++];
        if (!digit(i)) return false;
        while (digit(i))
            exp += text[i++];
        normal += exp;
    }
    while (blank(i))
        ++i;
    // Anything left over, such as a second separator or a unit, refuses the whole text.
    if (i != n) return false;
    if (normal == "." || normal == "+." || normal == "-.") normal += '0';
    // from_chars takes no leading '+' and reads the same whatever the locale.
    const char* first = normal.data();
    const char* last = normal.data() + normal.size();
    if (*first == '+') ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// The precision counts significant digits, not decimals: 12345678.9 gives "12345679", and 7.5 with
// sep ',' gives "7,5". to_chars ignores the locale, so the dot is always there to replace.
std::string FormatReal(double value, char sep) {
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 8);
    std::string s(buf, ec == std::errc() ? end : buf);
    for (char& c : s)
        if (c == '.') c = sep;
    return s;
}

StoredSettings ReadSettings(const IniFile& ini, char sep) {
    StoredSettings out;
    auto read = [&](const char* key, const char* fallback, std::size_t chars) {
        std::string v = ini.Get(kSettingsSection, key).value_or(fallback);
        // Cutting comes before parsing, so it can change a number: a frequency of "1500.7" is read
        // as "1500".
        if (v.size() > chars) v.resize(chars);
        return v;
    };
    out.PttPortName = read("PTTport", "NONE", 4);
    if (!ParseReal(read("samplerate", "0", 7), sep, out.SampleRate)) out.SampleRate = 0.0;
    // The comparison is exact, so "true" in lower case reads as false.
    out.InvertQpsk = read("invertqpsk", "FALSE", 5) == "TRUE";
    out.Callsign = read("callsign", "NoCall", 11).substr(0, 10);
    double f = 1000.0;
    if (!ParseReal(read("frequency", "1000", 4), sep, f)) f = 1000.0;
    out.Frequency = RoundHalfEven(f);
    // Only what the frequency boxes accept: the tone on the air is the one shown.
    if (!(out.Frequency >= kBoxMinHz && out.Frequency <= kBoxMaxHz)) out.Frequency = 1000.0;
    out.NarrowFilter = read("narrow", "FALSE", 5) == "TRUE";
    out.SlashedZero = read("slasho", "FALSE", 5) == "TRUE";
    return out;
}

// These values are not cut to a length, since device names and paths can be long. A key that is
// present but empty clears its field, which selects the default device.
void ReadDeviceSettings(const IniFile& ini, Settings& s) {
    if (auto v = ini.Get(kSettingsSection, "capturedevice")) s.CaptureDevice = *v;
    if (auto v = ini.Get(kSettingsSection, "playbackdevice")) s.PlaybackDevice = *v;
    for (std::size_t i = 0; i < 4; ++i)
        if (auto v = ini.Get(kSettingsSection, "com" + std::to_string(i + 1) + "path"))
            s.ComPaths[i] = *v;
    // Anything but "enhanced" keeps the standard chain.
    if (auto v = ini.Get(kSettingsSection, "receiver"))
        s.Receiver = *v == "enhanced" ? ReceiverKind::Enhanced : ReceiverKind::Standard;
    // 0 turns the guard off; anything else keeps it on.
    if (auto v = ini.Get(kSettingsSection, "lockguard")) s.LockGuardOn = *v != "0";
}

void WriteDeviceSettings(IniFile& ini, const Settings& s) {
    auto put = [&ini](const std::string& key, const std::string& value) {
        // An empty value is still written over an existing key; otherwise a device the operator
        // has cleared would return at the next start.
        if (!value.empty() || ini.Get(kSettingsSection, key)) ini.Set(kSettingsSection, key, value);
    };
    put("capturedevice", s.CaptureDevice);
    put("playbackdevice", s.PlaybackDevice);
    for (std::size_t i = 0; i < 4; ++i)
        put("com" + std::to_string(i + 1) + "path", s.ComPaths[i]);
    // As with the devices, a key already present is rewritten, so going back to the standard chain
    // replaces a stored "enhanced".
    if (s.Receiver != ReceiverKind::Standard || ini.Get(kSettingsSection, "receiver"))
        ini.Set(kSettingsSection, "receiver", ReceiverKindName(s.Receiver));
    if (!s.LockGuardOn || ini.Get(kSettingsSection, "lockguard"))
        ini.Set(kSettingsSection, "lockguard", s.LockGuardOn ? "1" : "0");
}

// In a new file the keys appear in the order of these calls; in an existing one each keeps its
// place. The device, receiver and lock guard keys are left to WriteDeviceSettings.
void WriteSettings(IniFile& ini, const Settings& s, double sampleRate, char sep) {
    ini.Set(kSettingsSection, "samplerate", FormatReal(sampleRate, sep));
    ini.Set(kSettingsSection, "PTTport", s.PttPortName);
    ini.Set(kSettingsSection, "invertqpsk", s.InvertQpsk ? "TRUE" : "FALSE");
    ini.Set(kSettingsSection, "narrow", s.NarrowFilter ? "TRUE" : "FALSE");
    if (s.SlashedZero) ini.Set(kSettingsSection, "slasho", "TRUE");
    ini.Set(kSettingsSection, "callsign", s.Callsign);
    ini.Set(kSettingsSection, "frequency",
            std::isfinite(s.CentreFrequency) ? WholeNumberText(s.CentreFrequency) : "1000");
}

} // namespace vorka
