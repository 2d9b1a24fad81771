// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/ptt_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vorka {

namespace {

// Turns a line of text into a PttChoice and back. ParsePttChoice splits the text at its first
// colon, lower-cases the part before it and passes the rest, colon included, to ParseRigctld or
// ParseHamlib; none, paths and COM ports it settles itself. Both helpers fill a scratch choice
// that reaches the caller only once the whole text is accepted. FormatPttChoice builds the text
// from the fields of the method in use, and ParsePttMethod finds a method by comparing against
// PttMethodName.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A whole decimal number, nothing else: no sign, no blanks.
bool ParseNumber(std::string_view s, long& value) {
    // Nine digits keep the value at or below 999999999, so it fits a 32-bit long and the callers'
    // casts to int. The digit test is needed because from_chars accepts a leading minus.
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Sets no length limit, unlike ParseNumber: ten digits after a hamlib device still count as a
// speed, and are then refused as one.
bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A part left out keeps PttChoice's default: "rigctld:" changes neither host nor port,
// "rigctld::4533" only the port.
bool ParseRigctld(std::string_view rest, PttChoice& c, std::string& error) {
    // rest is what follows "rigctld", empty or starting with ':'.
    c.method = PttMethod::Rigctld;
    if (rest.empty()) return true;
    rest.remove_prefix(1);
    std::string_view host;
    std::string_view port;
    // Tells a missing port from an empty one: "rigctld:host" keeps the default, "rigctld:host:"
    // reaches the number check and is refused.
    bool portGiven = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "rigctld: '[' without ']' in the host";
            return false;
        }
        // For "[::1]:4532" close is 4, so the host is the 3 characters "::1" and after is ":4532".
        host = rest.substr(1, close - 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            error = "rigctld: ':' expected after ']'";
            return false;
        }
        if (!after.empty()) {
            port = after.substr(1);
            portGiven = true;
        }
        if (host.empty()) {
            error = "rigctld: empty host in brackets";
            return false;
        }
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            portGiven = true;
            // A bare "::1" splits into an empty host and the port ":1"; catching it here gives the
            // advice on brackets instead of a complaint about the port.
            if (port.find(':') != std::string_view::npos) {
                error = "rigctld: too many ':' (write an IPv6 address in brackets, "
                        "rigctld:[::1]:4532)";
                return false;
            }
        }
    }
    if (!host.empty()) c.host = std::string(host);
    if (portGiven) {
        long p = 0;
        if (!ParseNumber(port, p) || p < 1 || p > 65535) {
            error = "rigctld: the port must be a number from 1 to 65535, not '" +
                    std::string(port) + "'";
            return false;
        }
        c.port = static_cast<uint16_t>(p);
    }
    return true;
}

// The model ends at the first colon and the speed starts after the last, so a device may hold
// colons of its own.
bool ParseHamlib(std::string_view rest, PttChoice& c, std::string& error) {
    c.method = PttMethod::Cat;
    // A size of 1 is the colon alone, as in "hamlib:".
    if (rest.empty() || rest.size() == 1) {
        error = "hamlib: the rig model number is missing (hamlib:MODEL:DEVICE[:SPEED]; "
                "rigctl --list shows the models)";
        return false;
    }
    rest.remove_prefix(1);
    const auto colon = rest.find(':');
    const std::string_view model = rest.substr(0, colon);
    long m = 0;
    if (!ParseNumber(model, m) || m < 1) {
        error = "hamlib: the rig model must be a number from rigctl --list, not '" +
                std::string(model) + "'";
        return false;
    }
    c.rigModel = static_cast<int>(m);
    if (colon == std::string_view::npos) return true;
    std::string_view device = rest.substr(colon + 1);
    const auto last = device.rfind(':');
    // The colon must lie inside the device part: "hamlib:2::9600" gives an empty device at 9600,
    // while "hamlib:2:9600" gives a device named "9600" and no speed.
    if (last != std::string_view::npos && AllDigits(device.substr(last + 1))) {
        const std::string_view speed = device.substr(last + 1);
        long s = 0;
        if (!ParseNumber(speed, s) || !IsSerialSpeed(static_cast<int>(s))) {
            error = "hamlib: " + std::string(speed) +
                    " is not a serial speed (1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                    "115200...)";
            return false;
        }
        c.rigSpeed = static_cast<int>(s);
        device = device.substr(0, last);
    }
    c.rigDevice = std::string(device);
    return true;
}

} // namespace

// A fixed list, not a range. 0 is not in it, so the model's default speed is asked for by leaving
// the speed out.
bool IsSerialSpeed(int speed) {
    static constexpr int kSpeeds[] = {300,    600,    1200,   2400,   4800,   9600,
                                      14400,  19200,  28800,  38400,  57600,  76800,
                                      115200, 230400, 460800, 500000, 921600, 1000000};
    return std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) != std::end(kSpeeds);
}

const char* PttMethodName(PttMethod method) {
    switch (method) {
    case PttMethod::None:
        return "none";
    case PttMethod::Serial:
        return "serial";
    case PttMethod::Cat:
        return "cat";
    case PttMethod::Rigctld:
        return "rigctld";
    }
    // Reached only by a value outside the enumerators; callers still get a valid string to
    // compare.
    return "none";
}

// Ignores case and leaves method alone when nothing matches. A new method needs an entry in this
// list as well as in PttMethodName's switch.
bool ParsePttMethod(std::string_view name, PttMethod& method) {
    const std::string n = Lower(name);
    for (PttMethod m : {PttMethod::None, PttMethod::Serial, PttMethod::Cat, PttMethod::Rigctld}) {
        if (n == PttMethodName(m)) {
            method = m;
            return true;
        }
    }
    return false;
}

bool ParsePttChoice(std::string_view text, PttChoice& choice, std::string& error) {
    PttChoice c;
    const auto colon = text.find(':');
    const std::string head = Lower(text.substr(0, colon));
    // Keeping the colon makes "none:" differ from "none": its rest is not empty, so it is refused.
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    bool ok = false;
    if (head == "rigctld") {
        ok = ParseRigctld(rest, c, error);
    } else if (head == "hamlib") {
        ok = ParseHamlib(rest, c, error);
    } else if (rest.empty() && head == "none") {
        c.method = PttMethod::None;
        ok = true;
    } else if (!text.empty() && text.front() == '/') {
        c.method = PttMethod::Serial;
        // Taken from text, not head, so the path keeps its case and any colons.
        c.serialPort = std::string(text);
        ok = true;
    } else if (rest.empty() && head.size() == 4 && head.compare(0, 3, "com") == 0 &&
               head[3] >= '1' && head[3] <= '4') {
        c.method = PttMethod::Serial;
        // head is lower case here, so "com3" and "Com3" both become "COM3" and compare equal as
        // choices.
        c.serialPort = "COM" + head.substr(3);
        ok = true;
    } else {
        error = "'" + std::string(text) +
                "' is not a PTT line: use COM1..COM4, a device path, none, "
                "rigctld:HOST:PORT or hamlib:MODEL:DEVICE[:SPEED]";
    }
    if (ok) choice = c;
    return ok;
}

std::string FormatPttChoice(const PttChoice& c) {
    switch (c.method) {
    case PttMethod::None:
        return "none";
    case PttMethod::Serial:
        return c.serialPort;
    case PttMethod::Cat: {
        std::string s = "hamlib:" + std::to_string(c.rigModel);
        // With a speed but no device the empty part is still written, as in "hamlib:2::9600";
        // otherwise the speed would read back as the device.
        if (!c.rigDevice.empty() || c.rigSpeed > 0) s += ":" + c.rigDevice;
        if (c.rigSpeed > 0) s += ":" + std::to_string(c.rigSpeed);
        return s;
    }
    case PttMethod::Rigctld: {
        // Brackets keep the host's colons apart from the one before the port: "::1" and 4532 give
        // "rigctld:[::1]:4532".
        const bool v6 = c.host.find(':') != std::string::npos;
        return "rigctld:" + (v6 ? "[" + c.host + "]" : c.host) + ":" + std::to_string(c.port);
    }
    }
    return "none";
}

} // namespace vorka
