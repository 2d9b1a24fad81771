// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/rig_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vorka {

namespace {

// std::isspace is undefined for negative values other than EOF, hence the unsigned char parameter.
// The second erase searches from the back, and base() turns the reverse iterator into the position
// just past the last character kept. Text of blanks only is already empty by then.
std::string Trim(std::string s) {
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
    return s;
}

// Takes the whole string or nothing: "4532x" stops short of the end, and "+5" fails because
// from_chars takes no plus sign. After a false return, value may already hold an out-of-range
// number, so callers use it only on true.
bool ParseInt(const std::string& s, long low, long high, long& value) {
    // Nine digits reach at most 999999999, which fits a 32-bit long.
    if (s.empty() || s.size() > 9) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && value >= low && value <= high;
}

} // namespace

// A refused number leaves its field as it came in, so the field is at its default only when the
// caller passes a freshly constructed RigSettings.
std::vector<std::string> ReadRigSettings(const IniFile& ini, RigSettings& s) {
    std::vector<std::string> problems;
    auto bad = [&problems](const char* key, const std::string& value, const char* want) {
        problems.push_back(std::string("[rig] ") + key + "=" + value + ": " + want);
    };
    if (auto v = ini.Get(kRigSection, "pttmethod")) {
        const std::string t = Trim(*v);
        if (!ParsePttMethod(t, s.method)) bad("pttmethod", t, "not none, serial, cat or rigctld");
    }
    if (auto v = ini.Get(kRigSection, "model")) {
        const std::string t = Trim(*v);
        long m = 0;
        if (ParseInt(t, 0, 999999999, m))
            s.model = static_cast<int>(m);
        else
            bad("model", t, "not a hamlib rig model number");
    }
    if (auto v = ini.Get(kRigSection, "port")) s.port = Trim(*v);
    if (auto v = ini.Get(kRigSection, "speed")) {
        const std::string t = Trim(*v);
        long b = 0;
        // Zero passes by itself because it stands for the model's default speed and need not
        // satisfy IsSerialSpeed.
        if (ParseInt(t, 0, 999999999, b) && (b == 0 || IsSerialSpeed(static_cast<int>(b))))
            s.speed = static_cast<int>(b);
        else
            bad("speed", t, "not a serial speed");
    }
    if (auto v = ini.Get(kRigSection, "rigctldhost")) {
        const std::string t = Trim(*v);
        // A blank host keeps the one already set and is not reported, while a blank port above is
        // stored as empty.
        if (!t.empty()) s.rigctldHost = t;
    }
    if (auto v = ini.Get(kRigSection, "rigctldport")) {
        const std::string t = Trim(*v);
        long p = 0;
        if (ParseInt(t, 1, 65535, p))
            s.rigctldPort = static_cast<uint16_t>(p);
        else
            bad("rigctldport", t, "not a port number from 1 to 65535");
    }
    if (auto v = ini.Get(kRigSection, "clickretunes")) {
        const std::string t = Trim(*v);
        if (t == "0" || t == "1")
            s.clickRetunes = t == "1";
        else
            bad("clickretunes", t, "not 0 or 1");
    }
    return problems;
}

std::string RigSettingsProblemsText(const std::vector<std::string>& problems) {
    if (problems.empty()) return {};
    std::string text =
        problems.size() == 1
            ? "This setting in vorka.ini cannot be used; its default is used instead:"
            : "These settings in vorka.ini cannot be used; their defaults are used "
              "instead:";
    for (const std::string& line : problems)
        text += "\n" + line;
    return text;
}

void WriteRigSettings(IniFile& ini, const RigSettings& s) {
    // Comparing with a default-constructed object ties the test to the initialisers in the struct,
    // so the defaults are not repeated here.
    const RigSettings defaults;
    auto put = [&ini](const char* key, const std::string& value, bool isDefault) {
        // A key already in the file is rewritten even at its default. With speed=19200 in the file
        // and s.speed back at 0, skipping it would bring 19200 back at the next read.
        if (!isDefault || ini.Get(kRigSection, key)) ini.Set(kRigSection, key, value);
    };
    put("pttmethod", PttMethodName(s.method), s.method == defaults.method);
    put("model", std::to_string(s.model), s.model == defaults.model);
    put("port", s.port, s.port == defaults.port);
    put("speed", std::to_string(s.speed), s.speed == defaults.speed);
    put("rigctldhost", s.rigctldHost, s.rigctldHost == defaults.rigctldHost);
    put("rigctldport", std::to_string(s.rigctldPort), s.rigctldPort == defaults.rigctldPort);
    put("clickretunes", s.clickRetunes ? "1" : "0", s.clickRetunes == defaults.clickRetunes);
}

// Fills only the fields the chosen method needs; the others keep the initial values of PttChoice.
PttChoice PttChoiceOf(const RigSettings& s, const std::string& pttPortName) {
    PttChoice c;
    c.method = s.method;
    switch (s.method) {
    case PttMethod::None:
        break;
    // "COM3" has '3' in fourth place and gives COM3, while "NONE" has 'E' there and turns the
    // method into None. The size test comes first because a shorter name has no fourth character.
    case PttMethod::Serial:
        // The station keys COMn by the fourth character of PTTport; NONE (or
        // anything else) keys nothing, as it always has.
        if (pttPortName.size() >= 4 && pttPortName[3] >= '1' && pttPortName[3] <= '4')
            c.serialPort = std::string("COM") + pttPortName[3];
        else
            c.method = PttMethod::None;
        break;
    case PttMethod::Cat:
        c.rigModel = s.model;
        c.rigDevice = s.port;
        c.rigSpeed = s.speed;
        break;
    case PttMethod::Rigctld:
        c.host = s.rigctldHost;
        c.port = s.rigctldPort;
        break;
    }
    return c;
}

} // namespace vorka
