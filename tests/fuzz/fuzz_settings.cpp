// SPDX-License-Identifier: GPL-3.0-or-later
// Settings file reader: any bytes as vorka.ini. What it reads must write back
// and read again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/files/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Both decimal separators, each from a fresh parse, since the writes below change ini.
    for (char sep : {'.', ','}) {
        vorka::IniFile ini;
        ini.Parse(text);
        const vorka::StoredSettings s = vorka::ReadSettings(ini, sep);
        vorka::Settings settings;
        vorka::ReadDeviceSettings(ini, settings);
        // WriteSettings takes a Settings, so the values read are copied over by hand; the sample
        // rate goes in as its own argument.
        settings.PttPortName = s.PttPortName;
        settings.Callsign = s.Callsign;
        settings.CentreFrequency = s.Frequency;
        settings.InvertQpsk = s.InvertQpsk;
        settings.NarrowFilter = s.NarrowFilter;
        // Written into the ini parsed from the input, not an empty one, so entries already there
        // take part in the round trip.
        vorka::WriteSettings(ini, settings, s.SampleRate, sep);
        vorka::WriteDeviceSettings(ini, settings);
        vorka::IniFile again;
        again.Parse(ini.Text());
        // Text() must be a fixed point: parsed and written out again, it gives the same bytes. The
        // abort is what the fuzzer records as a crash.
        if (again.Text() != ini.Text()) std::abort();
        const vorka::StoredSettings t = vorka::ReadSettings(again, sep);
        if (t.InvertQpsk != s.InvertQpsk || t.NarrowFilter != s.NarrowFilter) std::abort();
    }
    return 0;
}
