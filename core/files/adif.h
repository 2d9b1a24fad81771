// SPDX-License-Identifier: GPL-3.0-or-later
// ADIF 3 records (the .adi form): each field "<NAME:LENGTH>value", a record
// ended by <EOR>, a header ended by <EOH>.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorka {

inline constexpr const char* kAdifVersion = "3.1.4";

// One contact as the log writes it. Times are UTC.
struct Contact {
    std::string call;
    std::string name;
    std::string rstSent;
    std::string rstReceived;
    std::string myCall;
    std::string mode = "PSK"; // "CW" for Send CW
    std::string submode;      // empty: not written
    std::time_t start = 0;
    std::time_t end = 0;
    double audioHz = 0.0;
    // The frequency on the air (the rig's dial and the audio frequency
    // together), when rig control tells the dial.
    std::optional<double> frequencyHz;
};

// The ADIF band (e.g. "20m") a frequency in Hz lies in, by the band table of
// the ADIF version written, edges included; empty outside every band.
std::string_view AdifBand(double frequencyHz);

// A field; empty values are left out (""). Values are ASCII 32..126 in an
// .adi file: other characters become '?', one for each UTF-8 character.
std::string AdifField(std::string_view name, std::string_view value);

// The header a new file starts with.
std::string AdifHeader(std::string_view programVersion);

// One record, ended by <EOR> and a line end.
std::string AdifRecord(const Contact& contact);

// The records of an .adi text (field names upper-cased); the header, text
// between fields and a record cut short at the end are skipped.
std::vector<std::map<std::string, std::string>> ParseAdif(std::string_view text);

} // namespace vorka
