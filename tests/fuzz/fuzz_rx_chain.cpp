// SPDX-License-Identifier: GPL-3.0-or-later
// The receive chain fed arbitrary samples under arbitrary settings: the first
// bytes choose the rate, frequency, mode and switches, the rest are samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/station/capture.h"
#include "core/station/station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    static vorka::Varicode alphabet = [] {
        vorka::Varicode v;
        v.LoadAlphabet(std::string(VORKA_ALPHABET_TXT));
        return v;
    }();
    vorka::HeadlessHost host;
    vorka::Station st(host);
    st.varicode = alphabet;
    uint16_t rateBits, freqBits;
    std::memcpy(&rateBits, data, 2);
    std::memcpy(&freqBits, data + 2, 2);
    const uint8_t flags = data[4];
    // Rates across and beyond what the chain takes, frequencies across the band and beyond.
    const double rate = 500.0 + rateBits * 0.3;
    const double freq = (freqBits - 2000) * 1.7;
    st.OperatingMode = (flags & 3) == 0   ? vorka::ModeQpsk
                       : (flags & 3) == 1 ? vorka::ModeCw
                                          : vorka::ModeBpsk;
    st.settings.NarrowFilter = flags & 4;
    st.settings.InvertQpsk = flags & 8;
    st.controls.SqGpBoxIndex = (flags >> 4) & 3;
    st.controls.AfcChecked = flags & 64;
    st.controls.AfcEnabled = flags & 128;
    st.ComputeRatePlan(rate);
    st.SetFrequency(freq, vorka::SideBoth);
    st.ResetRxAverages();
    const uint8_t* samples = data + 5;
    const std::size_t bytes = size - 5;
    // The same audio several times over, so the symbol clock and the decoders run.
    for (int pass = 0; pass < 16; ++pass) {
        for (std::size_t pos = 0; pos < bytes; pos += vorka::kCaptureBlockBytes) {
            const std::size_t n = std::min(bytes - pos, vorka::kCaptureBlockBytes);
            vorka::CaptureBlockDone(st, samples + pos, static_cast<uint32_t>(n));
            uint8_t c;
            while (st.varicode.RxCharPop(c)) {
            }
        }
    }
    if (st.receiver.front.IqHistoryIndex > 63 || st.receiver.front.CombIndex > 32) std::abort();
    return 0;
}
