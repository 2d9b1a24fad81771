// SPDX-License-Identifier: GPL-3.0-or-later
// The band docks beside the main form: the band waterfall and the signal
// browser, fed by a band decoder that hears the same captured samples as the
// operator's receiver (the station's capture observer), on the GUI thread.
// A click in the waterfall or a chosen row tunes the main receiver as a
// click in the 500 Hz strip does (or retunes the rig, see SetRetuner); a
// chosen row's text so far goes to the history sink (see SetHistorySink).
#pragma once

#include <QByteArray>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/band/band_decoder.h"
#include "core/station/capture.h"
#include "core/station/rig.h"
#include "gui/band/signal_list.h"

class QDockWidget;
class QMainWindow;
class QTimer;
class QDoubleSpinBox;
class QSlider;
class QComboBox;

namespace vorka {

class IniFile;
class Station;

namespace bandview {

class BandWaterfall;
class SignalBrowser;

class BandDocks : public QObject, public CaptureObserver {
    Q_OBJECT

  public:
    static constexpr const char* kSection = "band";
    static constexpr int kRefreshMs = 500; // the browser and markers, at most this often

    // Adds the two docks to the window, hidden, and hooks onto the station's capture.
    BandDocks(QMainWindow& window, Station& station);
    ~BandDocks() override;

    QDockWidget* WaterfallDock() const { return waterfallDock_; }
    QDockWidget* BrowserDock() const { return browserDock_; }
    BandWaterfall& Waterfall() const { return *waterfall_; }
    SignalBrowser& Browser() const { return *browser_; }
    const SignalList& Signals() const { return signals_; }
    // The decoder for the current rate and mode; null before the first capture.
    const band::BandDecoder* Decoder() const { return decoder_.get(); }

    void CaptureSamples(const int16_t* samples, std::size_t count) override;

    // The docks' own settings (range, palette, filter, watch list) in [band].
    void LoadSettings(const IniFile& ini);
    void SaveSettings(IniFile& ini) const;

    // The rig's dial while a rig reports one (nothing otherwise): the
    // waterfall's scale and the browser show radio frequencies with it. A
    // new dial frequency or sideband starts the band views afresh.
    void SetDial(const std::optional<RigDial>& dial);

    // Asked first when a click in the waterfall or a chosen row of the
    // browser would tune to a signal at hz (audio): true when it dealt with
    // it instead (retuned the rig), and the receive frequency stays.
    void SetRetuner(std::function<bool(double hz)> retuner) { retuner_ = std::move(retuner); }

    // Told of a chosen row once the receiver is on its signal: the signal's
    // audio frequency, its text so far, and whether the main receiver was on
    // that signal already before (its copy then holds the newest part).
    using HistorySink = std::function<void(double hz, const QByteArray& text, bool wasTuned)>;
    void SetHistorySink(HistorySink sink) { history_ = std::move(sink); }

    // The browser, the markers and the tuned marks brought up to date now
    // (otherwise every kRefreshMs).
    void Refresh();

  private:
    QWidget* MakeWaterfallPanel();
    void EnsureDecoder();
    void OnSpectrum(const band::WideSpectrum& spectrum);
    void OnRecord(const band::BandRecord& record);
    void Tune(double hz);
    void Choose(double hz, const QByteArray& text);
    void ShowRange(double lowHz, double highHz);
    void PaletteEdited();

    QMainWindow& window_;
    Station& station_;
    QDockWidget* waterfallDock_ = nullptr;
    QDockWidget* browserDock_ = nullptr;
    BandWaterfall* waterfall_ = nullptr;
    SignalBrowser* browser_ = nullptr;
    QDoubleSpinBox* fromBox_ = nullptr;
    QDoubleSpinBox* toBox_ = nullptr;
    QSlider* contrast_ = nullptr;
    QSlider* brightness_ = nullptr;
    QComboBox* paletteBox_ = nullptr;
    QTimer* refresh_ = nullptr;

    std::unique_ptr<band::BandDecoder> decoder_;
    double decoderRate_ = 0.0;
    int decoderMode_ = -1;
    SignalList signals_;
    bool dirty_ = false;
    std::function<bool(double hz)> retuner_;
    HistorySink history_;
    std::optional<RigDial> dial_; // with a known sideband only
};

} // namespace bandview
} // namespace vorka
