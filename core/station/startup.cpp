// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/startup.h"

#include <system_error>

#include "core/files/data_paths.h"
#include "core/station/station.h"

namespace vorka {

// Brings a station up in a fixed order: settings, alphabet, PTT port, decoder and queues,
// frequency, then capture. StartStation records each outcome in a StartupResult as it goes, so a
// start-up that is stopped early still returns what was settled by then. The caller's hooks run at
// set points in that order. StartupFilePlaces picks the directories and makes them; StartStation
// calls it only when the options carry no settings.
FilePlaces StartupFilePlaces(const StartupOptions& options) {
    FilePlaces places =
        ChooseFilePlaces(options.settingsFile, options.settingsDirectory, ProgramDirectory());
    std::error_code ec;
    const std::filesystem::path settingsDirectory = places.settingsFile.parent_path();
    // With ec a failure is not thrown, and start-up goes on. A bare file name has an empty parent,
    // so there is nothing to make.
    if (!settingsDirectory.empty()) std::filesystem::create_directories(settingsDirectory, ec);
    std::filesystem::create_directories(places.dataDirectory, ec);
    return places;
}

std::string AlphabetErrorText(int badLine, const std::string& reason) {
    std::string text = kAlphabetNotLoaded;
    // The first bad line; its character, and any later bad one, cannot be sent.
    if (badLine > 0) text += "\n\nLine " + std::to_string(badLine) + ": " + reason;
    return text;
}

StartupResult StartStation(Station& station, const StartupOptions& options,
                           const StartupHooks& hooks) {
    StartupResult result;
    // The message is recorded before it is shown, so it is kept even without a tell hook. stopped
    // is asked afterwards, as the operator may close the window meanwhile; on false the caller
    // must return at once.
    auto tell = [&](StartupStep step, MessageKind kind, std::string text) {
        result.messages.push_back({step, kind, std::move(text)});
        if (hooks.tell) hooks.tell(result.messages.back());
        result.stopped = hooks.stopped && hooks.stopped();
        return !result.stopped;
    };

    // The settings: given, or read from the file; a file that cannot be read
    // gives the defaults.
    Settings& s = station.settings;
    if (options.settings) {
        result.stored = *options.settings;
    } else {
        const FilePlaces places = StartupFilePlaces(options);
        result.settingsPath = places.settingsFile;
        result.settingsDirectory = places.settingsFile.parent_path();
        result.dataDirectory = places.dataDirectory;
        result.settingsFileRead = result.ini.Load(result.settingsPath.string());
        if (!result.settingsFileRead) result.ini.Parse("");
        result.stored = ReadSettings(result.ini, options.decimalSeparator);
    }
    const StoredSettings& stored = result.stored;
    s.PttPortName = stored.PttPortName;
    // A rate the chain cannot run at is stored as 0.
    result.rateRefused = !station.ComputeRatePlan(stored.SampleRate) && stored.SampleRate != 0.0;
    s.InvertQpsk = stored.InvertQpsk;
    s.Callsign = stored.Callsign;
    s.NarrowFilter = stored.NarrowFilter;
    s.SlashedZero = stored.SlashedZero;
    if (!options.settings) ReadDeviceSettings(result.ini, s);
    // Has to come before OpenPttPort, which uses the line and rig name attached here.
    if (hooks.settingsRead) hooks.settingsRead(station, result);

    if (options.loadAlphabet) {
        const auto alphabet = options.alphabet ? options.alphabet : FindDataFile(kAlphabetFileName);
        result.alphabetLoaded = alphabet && station.varicode.LoadAlphabet(alphabet->string());
        if (!result.alphabetLoaded &&
            !tell(StartupStep::Alphabet, MessageKind::Error,
                  AlphabetErrorText(station.varicode.BadLine, station.varicode.BadLineReason)))
            return result;
    }

    // The tables, the decoder and the running state are a fresh station's
    // already; these set again what a restart of the same station needs.
    station.OpenPttPort();
    const std::string& port = s.PttPortName;
    // "COM2" has its digit at index 3. A name without 1 to 4 there asks for no port, so a closed
    // port is then no failure, unless a rig is named.
    const bool namesPort =
        !station.pttRigName.empty() || (port.size() >= 4 && port[3] >= '1' && port[3] <= '4');
    result.pttPortFailed = namesPort && !station.sound.PttPortOpen;
    // Opening the port can raise messages through the host, which bypass tell, so stopped is asked
    // again here.
    if (hooks.stopped && hooks.stopped()) {
        result.stopped = true;
        return result;
    }
    station.receiver.viterbi.ViterbiInit();
    station.SetDcd(false);
    station.txq.TxOffPending = false;
    station.SetFrequency(stored.Frequency, SideBoth);
    s.CentreFrequency = stored.Frequency;
    station.txq.ClearQueue();
    station.txq.ClearFifo();
    if (hooks.running) hooks.running(station);

    // Zero covers both a rate never set and one refused above.
    result.sampleRateNotSet = station.plan.SampleRate == 0.0;
    if (result.sampleRateNotSet &&
        !tell(StartupStep::SampleRate, MessageKind::Warning, kSampleRateNotSet))
        return result;

    if (options.openCapture) {
        station.waterfall.InitFftTables();
        station.receiver.front.OverloadFlag = false;
        station.OpenCapture();
    }
    return result;
}

} // namespace vorka
