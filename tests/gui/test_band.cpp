// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_band.h"

#include "band_signal.h"

namespace vorka::testing {

namespace {

// Turns generator options into a TestBand: Make generates the band, converts its samples to 16-bit
// PCM and keeps each signal's frequency, call and text as the truth to compare with. Each accessor
// returns a reference to one constant band.
TestBand Make(const testsignal::BandOptions& o) {
    const testsignal::Band band =
        testsignal::GenerateBand(testsignal::LoadAlphabet(VORKA_ALPHABET_TXT), o);
    TestBand t;
    t.pcm = testsignal::ToPcm16(band.samples);
    for (const testsignal::BandSignal& s : band.signals)
        t.truth.push_back({s.frequencyHz, s.call, s.text});
    return t;
}

} // namespace

const TestBand& FiveSignalBand() {
    // The lambda runs on the first call only, so later calls cost nothing and tests share the same
    // samples and truth.
    static const TestBand band = [] {
        testsignal::BandOptions o;
        o.seconds = 22.0;
        o.frequenciesHz = {520.0, 845.0, 1210.0, 1630.0, 2240.0};
        o.startsSeconds = {0.5, 1.0, 0.0, 1.5, 0.8};
        o.minSnrDb = 8.0;
        o.maxSnrDb = 14.0;
        o.minTextSeconds = 15.0;
        o.maxTextSeconds = 18.0;
        o.maxDriftHzPerSecond = 0.0;
        o.withoutCallEvery = 0;
        o.seed = 7;
        return Make(o);
    }();
    return band;
}

const TestBand& BusyBand() {
    static const TestBand band = [] {
        testsignal::BandOptions o; // 20 signals, 60 s
        o.seed = 3;
        return Make(o);
    }();
    return band;
}

} // namespace vorka::testing
