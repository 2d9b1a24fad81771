// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/band_docks.h"

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <string>

#include "core/band/receiver_channel.h"
#include "core/files/settings_file.h"
#include "core/rx/rate_plan.h"
#include "core/station/station.h"
#include "gui/band/band_waterfall.h"
#include "gui/band/signal_browser.h"

namespace vorka::bandview {

namespace {

// The tuning range of the main receiver, as the 500 Hz strip keeps to it.
bool Tunable(double hz) {
    return hz > 31.0 && hz < 3001.0;
}

std::optional<double> Number(const IniFile& ini, const char* key) {
    const auto v = ini.Get(BandDocks::kSection, key);
    double d = 0.0;
    if (!v || !ParseReal(*v, '.', d) || !std::isfinite(d)) return std::nullopt;
    return d;
}

} // namespace

BandDocks::BandDocks(QMainWindow& window, Station& station)
    : QObject(&window), window_(window), station_(station) {
    waterfallDock_ = new QDockWidget(QStringLiteral("Band waterfall"), &window);
    waterfallDock_->setObjectName(QStringLiteral("BandWaterfallDock"));
    waterfallDock_->setWidget(MakeWaterfallPanel());
    window.addDockWidget(Qt::TopDockWidgetArea, waterfallDock_);
    waterfallDock_->hide();

    browser_ = new SignalBrowser;
    browserDock_ = new QDockWidget(QStringLiteral("Signal browser"), &window);
    browserDock_->setObjectName(QStringLiteral("SignalBrowserDock"));
    browserDock_->setWidget(browser_);
    window.addDockWidget(Qt::RightDockWidgetArea, browserDock_);
    browserDock_->hide();

    connect(waterfall_, &BandWaterfall::TuneRequested, this, &BandDocks::Tune);
    connect(waterfall_, &BandWaterfall::RangeChanged, this, &BandDocks::ShowRange);
    connect(browser_, &SignalBrowser::Chosen, this, &BandDocks::Choose);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &BandDocks::Refresh);
    refresh_->start();

    station_.captureObserver = this;
}

BandDocks::~BandDocks() {
    if (station_.captureObserver == this) station_.captureObserver = nullptr;
}

QWidget* BandDocks::MakeWaterfallPanel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    auto spin = [panel](const char* name, double value) {
        auto* box = new QDoubleSpinBox(panel);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0.0, 24000.0);
        box->setDecimals(0);
        box->setSingleStep(50.0);
        box->setSuffix(QStringLiteral(" Hz"));
        box->setValue(value);
        box->setKeyboardTracking(false);
        return box;
    };
    bar->addWidget(new QLabel(QStringLiteral("From"), panel));
    fromBox_ = spin("BandFrom", 0.0);
    bar->addWidget(fromBox_);
    bar->addWidget(new QLabel(QStringLiteral("to"), panel));
    toBox_ = spin("BandTo", 3000.0);
    bar->addWidget(toBox_);
    bar->addSpacing(12);
    auto slider = [panel](const char* name, int lo, int hi, int value) {
        auto* s = new QSlider(Qt::Horizontal, panel);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setValue(value);
        s->setMaximumWidth(110);
        return s;
    };
    bar->addWidget(new QLabel(QStringLiteral("Contrast"), panel));
    contrast_ = slider("BandContrast", 5, 200, 50); // tenths of a grey level per dB
    bar->addWidget(contrast_);
    bar->addWidget(new QLabel(QStringLiteral("Brightness"), panel));
    brightness_ = slider("BandBrightness", -100, 200, 30);
    bar->addWidget(brightness_);
    paletteBox_ = new QComboBox(panel);
    paletteBox_->setObjectName(QStringLiteral("BandPalette"));
    paletteBox_->addItems({QStringLiteral("Grey"), QStringLiteral("Colour")});
    bar->addWidget(paletteBox_);
    bar->addStretch(1);
    layout->addLayout(bar);
    waterfall_ = new BandWaterfall(panel);
    waterfall_->setMinimumHeight(120);
    layout->addWidget(waterfall_, 1);

    auto range = [this] { waterfall_->SetRange(fromBox_->value(), toBox_->value()); };
    connect(fromBox_, &QDoubleSpinBox::valueChanged, this, range);
    connect(toBox_, &QDoubleSpinBox::valueChanged, this, range);
    connect(contrast_, &QSlider::valueChanged, this, &BandDocks::PaletteEdited);
    connect(brightness_, &QSlider::valueChanged, this, &BandDocks::PaletteEdited);
    connect(paletteBox_, &QComboBox::currentIndexChanged, this, &BandDocks::PaletteEdited);
    return panel;
}

void BandDocks::PaletteEdited() {
    Palette p;
    p.contrast = contrast_->value() / 10.0;
    p.brightness = brightness_->value();
    p.colour = paletteBox_->currentIndex() == 1;
    waterfall_->SetPalette(p);
}

void BandDocks::ShowRange(double lowHz, double highHz) {
    const QSignalBlocker a(fromBox_), b(toBox_);
    fromBox_->setValue(lowHz);
    toBox_->setValue(highHz);
}

void BandDocks::EnsureDecoder() {
    const double rate = station_.plan.SampleRate;
    // Send CW has no band to decode: the band decoder keeps the PSK mode it had.
    const int mode = station_.OperatingMode == ModeQpsk ? ModeQpsk
                     : station_.OperatingMode == ModeBpsk
                         ? ModeBpsk
                         : (decoderMode_ < 0 ? ModeBpsk : decoderMode_);
    if (decoder_ && rate == decoderRate_ && mode == decoderMode_) return;
    decoder_.reset();
    signals_.Clear();
    waterfall_->Clear();
    dirty_ = true;
    decoderRate_ = rate;
    decoderMode_ = mode;
    if (!RatePlanAccepts(rate)) return;
    band::BandDecoderOptions options;
    options.mode = mode == ModeQpsk ? band::SignalMode::Qpsk : band::SignalMode::Bpsk;
    options.partialRecords = true;
    // No UTC on the records: the views show none, and each partial record would format it.
    // The finder at every third spectrum (1.8 analyses a second, about the
    // pace the markers and rows are refreshed at): a signal shows up to 0.4 s
    // later, for a good part of the decoder's time; the waterfall still gets every row.
    options.findEvery = 3;
    decoder_ = std::make_unique<band::BandDecoder>(
        rate, options, band::ReceiverChannelFactory(rate, options.mode, station_.varicode),
        [this](const band::BandRecord& r) { OnRecord(r); });
    decoder_->SetSpectrumSink([this](const band::WideSpectrum& s) { OnSpectrum(s); });
}

void BandDocks::CaptureSamples(const int16_t* samples, std::size_t count) {
    // Nobody looks at the band: no decoder runs (it starts afresh when a view is shown).
    if (!waterfallDock_->isVisible() && !browserDock_->isVisible()) {
        if (decoder_) {
            decoder_.reset();
            decoderRate_ = 0.0;
        }
        return;
    }
    EnsureDecoder();
    if (decoder_) decoder_->Feed(samples, count);
}

void BandDocks::OnSpectrum(const band::WideSpectrum& spectrum) {
    waterfall_->AddSpectrum(spectrum.power(), spectrum.binHz());
    signals_.ApplyFound(decoder_->found());
    signals_.Expire(decoder_->seconds());
    dirty_ = true;
}

void BandDocks::OnRecord(const band::BandRecord& record) {
    signals_.ApplyRecord(record, decoder_ ? decoder_->seconds() : 0.0);
    dirty_ = true;
}

void BandDocks::Refresh() {
    waterfall_->SetTuned(station_.RxFreq(), station_.freq.TxFreq, station_.Transmitting());
    browser_->SetTransmitting(station_.Transmitting(), station_.freq.TxFreq,
                              QString::fromStdString(station_.settings.Callsign));
    if (!dirty_) return;
    dirty_ = false;
    // Markers at what the finder sees now, named from the browser's entries.
    std::vector<Marker> markers;
    if (decoder_) {
        for (const band::FoundSignal& s : decoder_->found()) {
            Marker m;
            m.frequencyHz = s.frequencyHz;
            m.snrDb = s.snrDb;
            if (const SignalEntry* e = signals_.Near(s.frequencyHz)) {
                m.frequencyHz = e->frequencyHz; // the locked receiver's, the closer one
                m.call = QString::fromStdString(e->call);
            }
            markers.push_back(m);
        }
    }
    waterfall_->SetMarkers(std::move(markers));
    browser_->Show(signals_.Entries());
}

void BandDocks::SetDial(const std::optional<RigDial>& dial) {
    const std::optional<RigDial> known = WithKnownSideband(dial);
    // The rig retuned: every signal heard so far now sounds at another audio
    // frequency, so what was found is dropped rather than shown at a wrong
    // radio frequency, and the band is decoded afresh.
    const bool retuned =
        dial_ && known &&
        (known->frequencyHz != dial_->frequencyHz || known->sideband != dial_->sideband);
    dial_ = known;
    waterfall_->SetDial(known);
    browser_->SetDial(known);
    if (!retuned) return;
    decoder_.reset();
    decoderRate_ = 0.0;
    signals_.Clear();
    waterfall_->Clear();
    dirty_ = true;
    Refresh();
}

void BandDocks::Tune(double hz) {
    if (!(retuner_ && retuner_(hz)) && Tunable(hz)) station_.SetFrequency(hz, SideReceive);
    Refresh();
}

void BandDocks::Choose(double hz, const QByteArray& text) {
    const bool wasTuned = std::fabs(station_.RxFreq() - hz) < SignalList::kSameHz;
    if (retuner_ && retuner_(hz)) {
        // The signal comes to the receive frequency: its text so far is wanted all the same.
    } else if (!Tunable(hz)) {
        return;
    } else {
        station_.SetFrequency(hz, SideReceive);
    }
    if (history_) history_(hz, text, wasTuned);
    Refresh();
}

void BandDocks::LoadSettings(const IniFile& ini) {
    const double from = Number(ini, "from").value_or(0.0);
    const double to = Number(ini, "to").value_or(3000.0);
    if (to > from) waterfall_->SetRange(from, to);
    ShowRange(waterfall_->LowHz(), waterfall_->HighHz());
    if (const auto c = Number(ini, "contrast"))
        contrast_->setValue(static_cast<int>(std::lround(*c * 10.0)));
    if (const auto b = Number(ini, "brightness"))
        brightness_->setValue(static_cast<int>(std::lround(*b)));
    if (const auto p = ini.Get(kSection, "palette"))
        paletteBox_->setCurrentIndex(*p == "colour" ? 1 : 0);
    const auto filter = ini.Get(kSection, "filter");
    const auto regex = ini.Get(kSection, "filterregex");
    browser_->SetFilter(QString::fromStdString(filter.value_or("")), regex && *regex == "TRUE");
    browser_->SetWatchList(QString::fromStdString(ini.Get(kSection, "watch").value_or("")));
}

void BandDocks::SaveSettings(IniFile& ini) const {
    // A key is written once it differs from its default or is there already,
    // so a window whose band views were never touched leaves the file alone.
    auto put = [&ini](const char* key, const std::string& value, const char* fallback) {
        if (value != fallback || ini.Get(kSection, key)) ini.Set(kSection, key, value);
    };
    put("from", FormatReal(waterfall_->LowHz(), '.'), "0");
    put("to", FormatReal(waterfall_->HighHz(), '.'), "3000");
    put("contrast", FormatReal(contrast_->value() / 10.0, '.'), "5");
    put("brightness", std::to_string(brightness_->value()), "30");
    put("palette", paletteBox_->currentIndex() == 1 ? "colour" : "grey", "grey");
    put("filter", browser_->FilterText().toStdString(), "");
    put("filterregex", browser_->FilterIsRegex() ? "TRUE" : "FALSE", "FALSE");
    put("watch", browser_->WatchList().toStdString(), "");
}

} // namespace vorka::bandview
