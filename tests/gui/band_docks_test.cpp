// SPDX-License-Identifier: GPL-3.0-or-later
// The band docks in the window: a synthetic band fed through the capture
// path, markers and browser rows at the signals, click and double-click
// tuning the main receiver, the filter and the watch list, the own frequency
// marked while transmitting, the docks' settings kept in vorka.ini.
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/station/capture.h"
#include "core/station/rig.h"
#include "form_fixture.h"
#include "gui/band/band_docks.h"
#include "gui/band/band_picture.h"
#include "gui/band/band_waterfall.h"
#include "gui/band/history_overlap.h"
#include "gui/band/signal_browser.h"
#include "gui/comforts/rx_copy_dock.h"
#include "gui/widgets/rx_text_view.h"
#include "test_band.h"

namespace vorka::testing {
namespace {

using bandview::BandWaterfall;
using bandview::SignalBrowser;
using bandview::SignalEntry;

class BandDocksTest : public FormTest {
  protected:
    void SetUp() override { Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1000\r\n"); }

    bandview::BandDocks& Docks() { return form->BandDocks(); }
    BandWaterfall& Waterfall() { return Docks().Waterfall(); }
    SignalBrowser& Browser() { return Docks().Browser(); }

    void ShowDocks() {
        form->resize(1200, 800);
        Docks().WaterfallDock()->show();
        Docks().BrowserDock()->show();
        QApplication::processEvents();
    }

    // The band through the capture handler, as the sound card hands it over.
    void FeedBand(double seconds, double from = 0.0) {
        const std::vector<int16_t>& pcm = FiveSignalBand().pcm;
        const auto n = std::min(pcm.size(), static_cast<std::size_t>(seconds * 11025.0));
        std::vector<uint8_t> bytes;
        for (std::size_t i = static_cast<std::size_t>(from * 11025.0); i < n; ++i) {
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) & 0xFF));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) >> 8));
        }
        for (std::size_t p = 0; p < bytes.size(); p += kCaptureBlockBytes)
            CaptureBlockDone(station(), bytes.data() + p,
                             static_cast<uint32_t>(std::min(kCaptureBlockBytes, bytes.size() - p)));
        Docks().Refresh();
        QApplication::processEvents();
    }

    const SignalEntry* RowNear(double hz, int* row = nullptr) {
        for (int r = 0; r < Browser().Table()->rowCount(); ++r) {
            const SignalEntry* e = Browser().EntryAt(r);
            if (e && std::fabs(e->frequencyHz - hz) < 3.0) {
                if (row) *row = r;
                return e;
            }
        }
        return nullptr;
    }

    // The grey level of the picture's column at hz, the brightest of its newest rows.
    int ColumnLevel(double hz) {
        const QImage& pic = Waterfall().Picture();
        const int x = Waterfall().XOf(hz);
        int best = 0;
        for (int y = 0; y < std::min(pic.height(), 40); ++y)
            best = std::max(best, qGray(pic.pixel(x, y)));
        return best;
    }
};

TEST_F(BandDocksTest, MarkersAndRowsStandAtTheSignals) {
    ShowDocks();
    FeedBand(16.0);
    ASSERT_GT(Waterfall().Rows(), 50u);
    for (const TrueSignal& s : FiveSignalBand().truth) {
        SCOPED_TRACE(s.frequencyHz);
        const auto& markers = Waterfall().Markers();
        const auto m = std::find_if(markers.begin(), markers.end(), [&](const auto& mk) {
            return std::fabs(mk.frequencyHz - s.frequencyHz) < 3.0;
        });
        ASSERT_NE(m, markers.end());
        EXPECT_EQ(m->call.toStdString(), s.call);
        const SignalEntry* e = RowNear(s.frequencyHz);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->call, s.call);
        EXPECT_FALSE(e->text.empty());
        // The picture is bright at the signal, dark 30 Hz beside it.
        EXPECT_GT(ColumnLevel(s.frequencyHz), ColumnLevel(s.frequencyHz + 40.0) + 40);
    }
    // Rows by frequency.
    std::vector<double> hz;
    for (int r = 0; r < Browser().Table()->rowCount(); ++r)
        if (const SignalEntry* e = Browser().EntryAt(r)) hz.push_back(e->frequencyHz);
    EXPECT_TRUE(std::is_sorted(hz.begin(), hz.end()));
    EXPECT_EQ(hz.size(), FiveSignalBand().truth.size());
}

// Zoomed to 1100..1400 Hz only the signal at 1210 Hz shows: the others, one
// of them 420 Hz above, leave no trace inside the range.
TEST_F(BandDocksTest, SignalsOutsideTheRangeNeverShowInsideIt) {
    ShowDocks();
    Waterfall().SetRange(1100.0, 1400.0);
    FeedBand(8.0);
    const QImage& pic = Waterfall().Picture();
    ASSERT_GT(pic.width(), 100);
    const int signal = Waterfall().XOf(1210.0);
    int quiet = 0;
    for (int x = 0; x < pic.width(); ++x)
        if (std::abs(x - signal) > Waterfall().XOf(1250.0) - signal)
            quiet = std::max(quiet, ColumnLevel(Waterfall().FrequencyAt(x + 0.5)));
    EXPECT_GT(ColumnLevel(1210.0), quiet + 40);
}

TEST_F(BandDocksTest, AClickTunesTheReceiverAndSnapsToAFoundSignal) {
    ShowDocks();
    FeedBand(10.0);
    const double truth = 1630.0;
    const auto& markers = Waterfall().Markers();
    const auto m = std::find_if(markers.begin(), markers.end(), [&](const auto& mk) {
        return std::fabs(mk.frequencyHz - truth) < 3.0;
    });
    ASSERT_NE(m, markers.end());
    const double found = m->frequencyHz;
    const int y = BandWaterfall::kScaleHeight + 20;
    // 7 Hz off: the receiver goes to the signal's measured frequency.
    QTest::mouseClick(&Waterfall(), Qt::LeftButton, {}, QPoint(Waterfall().XOf(truth + 7.0), y));
    EXPECT_DOUBLE_EQ(station().RxFreq(), found);
    EXPECT_EQ(RxBox()->text(), RoundedHz(found));
    // Far from every signal: where the click was.
    const int x = Waterfall().XOf(1900.0);
    QTest::mouseClick(&Waterfall(), Qt::LeftButton, {}, QPoint(x, y));
    EXPECT_NEAR(station().RxFreq(), 1900.0,
                (Waterfall().HighHz() - Waterfall().LowHz()) / Waterfall().width() + 0.01);
    EXPECT_DOUBLE_EQ(station().RxFreq(), Waterfall().FrequencyAt(x + 0.5));
    // A drag pans instead of tuning.
    const double before = station().RxFreq();
    const double low = Waterfall().LowHz();
    Waterfall().SetRange(500.0, 1500.0);
    QTest::mousePress(&Waterfall(), Qt::LeftButton, {}, QPoint(300, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, y), Waterfall().mapToGlobal(QPointF(200, y)),
                     Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(&Waterfall(), &move);
    QTest::mouseRelease(&Waterfall(), Qt::LeftButton, {}, QPoint(200, y));
    EXPECT_EQ(station().RxFreq(), before);
    EXPECT_GT(Waterfall().LowHz(), 500.0);
    (void)low;
}

TEST_F(BandDocksTest, DoubleClickOrEnterTunesAndCopiesTheText) {
    ShowDocks();
    FeedBand(14.0);
    for (const double truth : {845.0, 2240.0}) {
        SCOPED_TRACE(truth);
        int row = -1;
        const SignalEntry* e = RowNear(truth, &row);
        ASSERT_NE(e, nullptr);
        const SignalEntry chosen = *e;
        QTableWidget* table = Browser().Table();
        if (truth == 845.0) {
            table->scrollToItem(table->item(row, SignalBrowser::ColText));
            const QRect r = table->visualRect(table->model()->index(row, SignalBrowser::ColText));
            ASSERT_TRUE(table->viewport()->rect().contains(r.center()))
                << r.x() << "," << r.y() << " in " << table->viewport()->width() << "x"
                << table->viewport()->height();
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, r.center());
        } else {
            table->setFocus();
            table->setCurrentCell(row, 0);
            QTest::keyClick(table, Qt::Key_Return);
        }
        EXPECT_DOUBLE_EQ(station().RxFreq(), chosen.frequencyHz);
        // The signal's text so far, as lines of the receive text.
        std::string shown;
        for (const std::string& line : form->RxText().Lines())
            shown += line + "\r";
        std::string expected = chosen.text;
        std::erase(expected, '\n');
        const std::string head = expected.substr(0, expected.find('\r'));
        EXPECT_NE(shown.find(head.substr(0, std::min<std::size_t>(head.size(), 20))),
                  std::string::npos)
            << shown;
    }
}

// A row chosen while the main receiver copies another signal: what that one
// sent before comes first, then the chosen signal's text so far under a mark
// on lines of its own, in the receive text and in the copy, and the live
// text below it. Chosen again once the main receiver has copied it a while,
// the history leaves out what the live copy already shows.
TEST_F(BandDocksTest, AChosenSignalsHistoryStandsMarkedOnItsOwnLinesWithoutARepeat) {
    ShowDocks();
    form->RxCopy().show();
    station().SetFrequency(1210.0, SideReceive);
    FeedBand(8.0);
    const Varicode& v = station().varicode;
    ASSERT_NE(v.RxCharHead, v.RxCharTail) << "nothing decoded at 1210 Hz waits to be shown";
    int row = -1;
    ASSERT_NE(RowNear(845.0, &row), nullptr);
    const SignalEntry first = *RowNear(845.0);
    auto choose = [&] {
        QTableWidget* table = Browser().Table();
        table->setFocus();
        table->setCurrentCell(row, 0);
        QTest::keyClick(table, Qt::Key_Return);
    };
    choose();
    EXPECT_EQ(v.RxCharHead, v.RxCharTail) << "live text left to follow the history";
    const std::string mark =
        "[text so far on " + QString::number(first.frequencyHz, 'f', 1).toStdString() + " Hz]";
    auto markAt = [&](std::size_t from) {
        const auto& lines = form->RxText().Lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i] == mark) return i;
        return lines.size();
    };
    const std::size_t m = markAt(0);
    ASSERT_LT(m, form->RxText().Lines().size()) << mark;
    const std::vector<std::string> afterFirst = form->RxText().Lines();
    ASSERT_TRUE(afterFirst.back().empty()) << "the live text does not start a line";
    std::string history;
    for (std::size_t i = m + 1; i + 1 < afterFirst.size(); ++i)
        history += afterFirst[i];
    std::string head = first.text.substr(0, 12);
    std::erase(head, '\r');
    EXPECT_EQ(history.rfind(head.substr(0, head.find(' ')), 0), 0u) << history;
    // The copy: the same, in its own colour.
    const QString copy = form->RxCopy().Text()->toPlainText();
    const int at = copy.indexOf(QString::fromStdString(mark));
    ASSERT_GE(at, 0) << copy.toStdString();
    EXPECT_TRUE(at == 0 || copy[at - 1] == QLatin1Char('\n'));
    EXPECT_EQ(copy.mid(at + static_cast<int>(mark.size()) + 1, 5),
              QString::fromStdString(first.text.substr(0, 5)));
    QTextCursor cur(form->RxCopy().Text()->document());
    cur.setPosition(at + static_cast<int>(mark.size()) + 2);
    EXPECT_EQ(cur.charFormat().foreground().color(), RxCopyDock::kHistoryColour);

    // Copied live for a while: the lines above stay as they were.
    FeedBand(15.0, 8.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.RxCharHead == v.RxCharTail; }, 5000));
    const std::vector<std::string> live = form->RxText().Lines();
    for (std::size_t i = m; i + 1 < afterFirst.size(); ++i)
        EXPECT_EQ(live[i], afterFirst[i]) << i;
    std::string copied;
    for (std::size_t i = afterFirst.size() - 1; i < live.size(); ++i)
        copied += live[i];
    std::erase(copied, ' ');
    ASSERT_GE(copied.size(), 16u) << "the main receiver copied nothing at 845 Hz";

    choose();
    const std::vector<std::string> again = form->RxText().Lines();
    const std::size_t m2 = markAt(live.size() - 1);
    ASSERT_LT(m2, again.size());
    std::string second;
    for (std::size_t i = m2 + 1; i < again.size(); ++i)
        second += again[i];
    std::erase(second, ' ');
    const std::string newest = copied.substr(copied.size() - 10);
    EXPECT_EQ(second.find(newest), std::string::npos) << "repeated: " << newest << " in " << second;
    std::string firstPart = history;
    std::erase(firstPart, ' ');
    EXPECT_EQ(second.rfind(firstPart.substr(0, 8), 0), 0u) << second;
}

// What of a signal's text so far the live copy lacks: the two may each be a
// few characters ahead, and the live copy wraps lines and drops spaces.
TEST(HistoryOverlap, LeavesOutWhatTheLiveCopyShows) {
    const std::string history = "cq cq de EA6NA EA6NA pse k\r73 cold today cpy";
    const std::size_t pse = history.find("pse");
    const std::size_t cold = history.find("cold");
    const struct {
        const char* live;
        std::size_t unshown;
    } cases[] = {
        {"", history.size()},
        {"qrz? de VE9O pse k", history.size()},     // another text
        {"xx pse k\r73 cold today cpy", pse},       // the end, as it came
        {"xx pse k\r73 cold tod", pse},             // the history runs ahead
        {"xx pse k\r73 cold today cpy a rig", pse}, // the live copy runs ahead
        {"zz pse k73 cold\rtodaycpy", pse},         // wrapped, a space dropped
        {"k1 cold today cpy", cold},                // a garbled start: from where it agrees
        {"cq cq de EA6NA EA6NA pse k\r73 cold today cpy", 0},
        {"qq cpy", history.size()}, // too short to tell from chance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.live);
        EXPECT_EQ(bandview::UnshownHistoryLength(history, c.live), c.unshown);
    }
}

// The figures are never cut: a 14 MHz or a 432 MHz radio frequency, the own
// row's "TX" frequency, in the window's font.
TEST_F(BandDocksTest, FrequencyColumnsHoldTheirWholeFigures) {
    ShowDocks();
    QTableWidget* table = Browser().Table();
    const QFontMetrics fm(table->font());
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (const double dialHz : {1838000.0, 14070000.0, 432070000.0}) {
        SCOPED_TRACE(dialHz);
        Browser().SetDial(RigDial{dialHz, "USB", Sideband::Usb});
        SignalEntry e;
        e.frequencyHz = 2999.4;
        e.text = "cq";
        Browser().Show({e});
        Browser().SetTransmitting(true, 2887.6, QStringLiteral("N0CALL"));
        ASSERT_EQ(table->rowCount(), 2);
        for (int row = 0; row < 2; ++row)
            for (const int column : {SignalBrowser::ColFrequency, SignalBrowser::ColRf}) {
                const QString text = table->item(row, column)->text();
                EXPECT_LE(fm.horizontalAdvance(text) + margins, table->columnWidth(column))
                    << text.toStdString();
            }
        Browser().SetTransmitting(false, 0.0, QString());
    }
}

TEST_F(BandDocksTest, WhileTransmittingTheOwnFrequencyIsMarked) {
    ShowDocks();
    FeedBand(6.0);
    StartTransmitting();
    ASSERT_TRUE(station().Transmitting());
    station().SetFrequency(1400.0, SideTransmit);
    Docks().Refresh();
    QTableWidget* table = Browser().Table();
    int own = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, SignalBrowser::ColFrequency)->text().startsWith(QStringLiteral("TX ")))
            own = r;
    ASSERT_GE(own, 0);
    EXPECT_EQ(table->item(own, SignalBrowser::ColFrequency)->text(), QStringLiteral("TX 1400.0"));
    EXPECT_EQ(table->item(own, 0)->background().color(), SignalBrowser::kOwnColour);
    // On a signal's frequency, that signal's row carries the mark.
    station().SetFrequency(RowNear(1210.0)->frequencyHz, SideTransmit);
    Docks().Refresh();
    int row = -1;
    RowNear(1210.0, &row);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(table->item(row, 0)->text().startsWith(QStringLiteral("TX ")));
}

TEST_F(BandDocksTest, SettingsAreKeptInTheirOwnSection) {
    Waterfall().SetRange(400.0, 2400.0);
    Browser().SetFilter(QStringLiteral("^W"), true);
    Browser().SetWatchList(QStringLiteral("CQ, DL1ABC"));
    Close();
    const std::string ini = ReadIni();
    EXPECT_NE(ini.find("[band]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("from=400"), std::string::npos) << ini;
    EXPECT_NE(ini.find("to=2400"), std::string::npos) << ini;
    EXPECT_NE(ini.find("filter=^W"), std::string::npos) << ini;
    EXPECT_NE(ini.find("watch=CQ, DL1ABC"), std::string::npos) << ini;
    form.reset();
    Start(nullptr);
    EXPECT_EQ(Waterfall().LowHz(), 400.0);
    EXPECT_EQ(Waterfall().HighHz(), 2400.0);
    EXPECT_EQ(Browser().FilterText(), QStringLiteral("^W"));
    EXPECT_TRUE(Browser().FilterIsRegex());
    EXPECT_EQ(Browser().WatchList(), QStringLiteral("CQ, DL1ABC"));
}

// Which docks are shown and where they stand come back at the next start;
// the View menu shows and hides them.
TEST_F(BandDocksTest, DockLayoutIsSavedAndRestored) {
    QAction* viewWaterfall = Action("BandWaterfallDockViewAction");
    QAction* viewBrowser = Action("SignalBrowserDockViewAction");
    ASSERT_TRUE(viewWaterfall && viewBrowser);
    EXPECT_FALSE(Docks().WaterfallDock()->isVisible()); // the form alone at first
    viewWaterfall->trigger();
    viewBrowser->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(Docks().WaterfallDock()->isVisible());
    ASSERT_TRUE(Docks().BrowserDock()->isVisible());
    form->addDockWidget(Qt::BottomDockWidgetArea, Docks().WaterfallDock());
    form->addDockWidget(Qt::LeftDockWidgetArea, Docks().BrowserDock());
    QApplication::processEvents();
    Close();
    form.reset();

    Start(nullptr);
    EXPECT_TRUE(Docks().WaterfallDock()->isVisible());
    EXPECT_TRUE(Docks().BrowserDock()->isVisible());
    EXPECT_EQ(form->dockWidgetArea(Docks().WaterfallDock()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(form->dockWidgetArea(Docks().BrowserDock()), Qt::LeftDockWidgetArea);
    Action("SignalBrowserDockViewAction")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(Docks().BrowserDock()->isVisible());
    Close();
    form.reset();

    Start(nullptr);
    EXPECT_TRUE(Docks().WaterfallDock()->isVisible());
    EXPECT_FALSE(Docks().BrowserDock()->isVisible());
}

// A rig whose dial the test sets, told to the window as a real rig tells it.
class DialFeed : public Rig {
  public:
    bool Open(int, std::string&) override { return true; }
    bool SetKeyed(bool) override { return true; }
    void Close() override {}
    void Start() override { status.connected = true; }
    bool SetDialFrequency(double) override { return false; }
    RigStatus Status() const override { return status; }
    void SetListener(std::function<void()> l) override { listener = std::move(l); }
    std::string Name() const override { return "test rig"; }

    void Tell(std::optional<RigDial> dial) {
        status.dial = std::move(dial);
        status.dialChanges++;
        listener();
        QApplication::processEvents();
    }

    RigStatus status;
    std::function<void()> listener;
};

class BandDialTest : public BandDocksTest {
  protected:
    void SetUp() override {
        options.devices.rig = [this](const PttChoice&) -> std::unique_ptr<Rig> {
            auto r = std::make_unique<DialFeed>();
            rig = r.get();
            return r;
        };
        Start("[vorka]\r\nsamplerate=11025\r\nfrequency=1000\r\n[rig]\r\npttmethod=rigctld\r\n");
    }
    // The browser's radio frequency cells, by row.
    std::vector<QString> RfCells() {
        std::vector<QString> cells;
        QTableWidget* table = Browser().Table();
        for (int r = 0; r < table->rowCount(); ++r)
            cells.push_back(table->item(r, SignalBrowser::ColRf)->text());
        return cells;
    }
    DialFeed* rig = nullptr;
};

// Each major figure of the scale stands where its radio frequency is heard
// (dial + audio on USB, dial - audio on LSB), at a round frequency, in order.
void ExpectRfScale(const BandWaterfall& w, const RigDial& dial) {
    const auto ticks =
        bandview::ScaleTicks(w.fontMetrics(), w.width(), w.LowHz(), w.HighHz(), &dial);
    std::vector<double> figures;
    for (const bandview::ScaleTick& t : ticks) {
        if (!t.major) continue;
        bool ok = false;
        const double khz = t.label.toDouble(&ok);
        ASSERT_TRUE(ok) << t.label.toStdString();
        EXPECT_NEAR(khz * 1000.0, *RfFrequency(dial, t.audioHz), 1e-3) << t.label.toStdString();
        EXPECT_GE(t.audioHz, w.LowHz());
        EXPECT_LE(t.audioHz, w.HighHz());
        figures.push_back(khz);
    }
    ASSERT_GE(figures.size(), 3u);
    const double step = std::fabs(figures[1] - figures[0]) * 1000.0;
    EXPECT_NEAR(std::remainder(figures[0] * 1000.0, step), 0.0, 1e-3); // round figures
    if (dial.sideband == Sideband::Usb)
        EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
    else
        EXPECT_TRUE(std::is_sorted(figures.rbegin(), figures.rend()));
    QStringList labels;
    for (const double f : figures)
        labels << bandview::KhzText(f * 1000.0, step);
    EXPECT_EQ(w.ScaleLabels(), labels);
}

TEST_F(BandDialTest, WithADialTheScaleAndTheBrowserShowRadioFrequencies) {
    ShowDocks();
    FeedBand(10.0);
    ASSERT_GE(Browser().Table()->rowCount(), 5);
    const QStringList audioLabels = Waterfall().ScaleLabels();
    ASSERT_GE(audioLabels.size(), 3);
    EXPECT_TRUE(Browser().Table()->isColumnHidden(SignalBrowser::ColRf));

    const RigDial usb{14070000.0, "USB", Sideband::Usb};
    const RigDial lsb{7040000.0, "LSB", Sideband::Lsb};
    for (const RigDial& dial : {usb, lsb}) {
        SCOPED_TRACE(dial.mode);
        const int rows = Browser().Table()->rowCount();
        rig->Tell(dial);
        ASSERT_TRUE(Waterfall().Dial().has_value());
        if (dial.sideband == Sideband::Lsb) {
            // Retuned: the signals found are no longer where they were.
            EXPECT_EQ(Browser().Table()->rowCount(), 0);
            EXPECT_EQ(Waterfall().Rows(), 0u);
            EXPECT_TRUE(Waterfall().Markers().empty());
            FeedBand(10.0);
            ASSERT_GE(Browser().Table()->rowCount(), 5);
        } else {
            EXPECT_EQ(Browser().Table()->rowCount(), rows); // the first dial: all stay
        }
        ExpectRfScale(Waterfall(), dial);
        EXPECT_FALSE(Browser().Table()->isColumnHidden(SignalBrowser::ColRf));
        const auto cells = RfCells();
        for (int r = 0; r < Browser().Table()->rowCount(); ++r) {
            const SignalEntry* e = Browser().EntryAt(r);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(cells[static_cast<std::size_t>(r)],
                      QString::number(*RfFrequency(dial, e->frequencyHz) / 1000.0, 'f', 3));
        }
        // A found signal's tooltip: both.
        const bandview::Marker& m = Waterfall().Markers().front();
        const QString tip = Waterfall().ToolTipAt(Waterfall().XOf(m.frequencyHz));
        EXPECT_TRUE(
            tip.startsWith(QString::number(*RfFrequency(dial, m.frequencyHz) / 1000.0, 'f', 3) +
                           " kHz (" + QString::number(m.frequencyHz, 'f', 1) + " Hz)"))
            << tip.toStdString();
    }
    // The bar below the form and the docks agree.
    EXPECT_TRUE(Find<QLabel>("RigDialLabel")->text().startsWith("Dial 7.040000 MHz LSB"));

    // Neither sideband, or no dial: audio Hz again.
    for (const std::optional<RigDial>& none :
         {std::optional<RigDial>(RigDial{14070000.0, "CW", Sideband::Unknown}),
          std::optional<RigDial>()}) {
        rig->Tell(none);
        EXPECT_FALSE(Waterfall().Dial().has_value());
        EXPECT_EQ(Waterfall().ScaleLabels(), audioLabels);
        EXPECT_TRUE(Browser().Table()->isColumnHidden(SignalBrowser::ColRf));
        const bandview::Marker& m = Waterfall().Markers().front();
        EXPECT_TRUE(Waterfall()
                        .ToolTipAt(Waterfall().XOf(m.frequencyHz))
                        .startsWith(QString::number(m.frequencyHz, 'f', 1) + " Hz  "));
    }
    // A lost rig drops the dial too.
    rig->Tell(usb);
    ASSERT_TRUE(Waterfall().Dial().has_value());
    rig->status.connected = false;
    rig->Tell(usb);
    EXPECT_FALSE(Waterfall().Dial().has_value());
}

TEST(BandScale, RadioFiguresInKilohertz) {
    const struct {
        double hz, step;
        const char* text;
    } cases[] = {{14071000.0, 1000.0, "14071"},  {14071500.0, 500.0, "14071.5"},
                 {14071500.0, 100.0, "14071.5"}, {14071250.0, 50.0, "14071.25"},
                 {14071255.0, 5.0, "14071.255"}, {1296071000.0, 2000.0, "1296071"}};
    for (const auto& c : cases)
        EXPECT_EQ(bandview::KhzText(c.hz, c.step), QString::fromLatin1(c.text)) << c.hz;
}

// A recording's picture: one line per row under the scale, the time axis on
// the left, the signal bright in its column, its label at its start.
TEST(BandPicture, RowsScaleAndLabelsWhereTheyBelong) {
    constexpr double kBinHz = 11025.0 / 8192.0;
    std::deque<bandview::SpectrumRow> rows;
    for (int i = 0; i < 120; ++i) {
        std::vector<float> power(4097, 1e-8f);
        if (i >= 30)
            for (int k = -10; k <= 10; ++k)
                power[static_cast<std::size_t>(std::lround(1500.0 / kBinHz) + k)] = 1e-4f;
        rows.push_back(bandview::MakeRow(power));
    }
    bandview::PictureOptions o; // 0..3000 Hz over 1500 pixels
    const double perRow = 0.1;
    const QImage pic = bandview::DrawRecordingPicture(rows, kBinHz, perRow, 0.0,
                                                      {{1500.0, 3.0, QStringLiteral("W1AW")}}, o);
    ASSERT_EQ(pic.size(),
              QSize(bandview::kPictureAxisWidth + 1500, bandview::kPictureScaleHeight + 120));
    const int x = bandview::kPictureAxisWidth + 750;
    auto grey = [&](int px, int row) {
        return qGray(pic.pixel(px, bandview::kPictureScaleHeight + row));
    };
    EXPECT_GT(grey(x - 3, 100), grey(x - 100, 100) + 60); // the signal, from row 30 on
    EXPECT_LT(grey(x - 3, 10), grey(x - 3, 100) - 60);
    // The label's yellow just right of and below the start, at row 30.
    int yellow = 0;
    for (int yy = 30; yy < 60; ++yy)
        for (int xx = x; xx < x + 80; ++xx) {
            const QColor c = pic.pixelColor(xx, bandview::kPictureScaleHeight + yy);
            if (c.red() > 200 && c.green() > 180 && c.blue() < 80) ++yellow;
        }
    EXPECT_GT(yellow, 20);
    for (int yy = 0; yy < 25; ++yy)
        EXPECT_FALSE(pic.pixelColor(x, bandview::kPictureScaleHeight + yy).blue() < 80 &&
                     pic.pixelColor(x, bandview::kPictureScaleHeight + yy).red() > 200);
}

// A long picture: the scale again before every scaleEveryRows rows, the
// rows below each moved down by its height, the time labelled on the left.
TEST(BandPicture, ScaleRepeatsAndTimeIsLabelled) {
    constexpr double kBinHz = 11025.0 / 8192.0;
    std::deque<bandview::SpectrumRow> rows;
    for (int i = 0; i < 1600; ++i) {
        std::vector<float> power(4097, 1e-8f);
        if (i >= 800) // a signal from row 800 on
            for (int k = -10; k <= 10; ++k)
                power[static_cast<std::size_t>(std::lround(1500.0 / kBinHz) + k)] = 1e-4f;
        rows.push_back(bandview::MakeRow(power));
    }
    bandview::PictureOptions o;
    o.scaleEveryRows = 750;
    const QImage pic = bandview::DrawRecordingPicture(rows, kBinHz, 0.5, 0.25, {}, o);
    constexpr int kScale = bandview::kPictureScaleHeight;
    ASSERT_EQ(pic.height(), kScale + 1600 + 2 * kScale);
    EXPECT_EQ(bandview::PictureLineOfRow(749, 750), kScale + 749);
    EXPECT_EQ(bandview::PictureLineOfRow(750, 750), 2 * kScale + 750);
    EXPECT_EQ(bandview::PictureLineOfRow(1500, 750), 3 * kScale + 1500);
    EXPECT_EQ(bandview::PictureLineOfRow(1500, 0), kScale + 1500);
    const int x = bandview::kPictureAxisWidth + 750; // 1500 Hz
    for (const int scaleTop : {0, kScale + 750, 2 * kScale + 1500}) {
        // The scale's plain ground above its figures, and its ticks at the bottom.
        for (int xx = bandview::kPictureAxisWidth; xx < pic.width(); ++xx)
            ASSERT_EQ(pic.pixel(xx, scaleTop + 2), qRgb(32, 32, 32)) << scaleTop << " " << xx;
        int ticks = 0;
        for (int xx = bandview::kPictureAxisWidth; xx < pic.width(); ++xx)
            if (qGray(pic.pixel(xx, scaleTop + kScale - 2)) > 150) ++ticks;
        EXPECT_GT(ticks, 30) << scaleTop;
    }
    // Row 800 is below the second scale: the signal starts there.
    EXPECT_GT(qGray(pic.pixel(x, bandview::PictureLineOfRow(800, 750))),
              qGray(pic.pixel(x, bandview::PictureLineOfRow(799, 750))) + 60);

    const struct {
        double seconds, step;
        std::optional<double> utc;
        const char* text;
    } labels[] = {
        {75.0, 5.0, std::nullopt, "01:15"},
        {3599.6, 30.0, std::nullopt, "1:00:00"},
        {7325.0, 300.0, std::nullopt, "2:02:05"},
        {10.0, 5.0, 1798897500.0, "13:45:10"}, // 2027-01-02 13:45:00 UTC
        {120.0, 60.0, 1798897500.0, "13:47"},
        {37000.0, 600.0, 1798897500.0, "00:01"}, // past midnight
    };
    for (const auto& l : labels)
        EXPECT_EQ(bandview::TimeLabel(l.seconds, l.step, l.utc), QString::fromLatin1(l.text))
            << l.seconds;
    EXPECT_EQ(bandview::TimeStep(0.3), 1.0);
    EXPECT_EQ(bandview::TimeStep(7.4), 10.0);
    EXPECT_EQ(bandview::TimeStep(11.0), 15.0);
    EXPECT_EQ(bandview::TimeStep(100.0), 120.0);
    EXPECT_EQ(bandview::TimeStep(5000.0), 7200.0);
}

// The browser alone: which rows the filter keeps and which the watch list marks.
TEST(SignalBrowserFilter, KeepsMatchingRowsAndHighlightsWatched) {
    SignalBrowser browser;
    std::vector<SignalEntry> entries = {
        {500.0, 5.0, "W1AW", "CQ CQ de W1AW W1AW pse k", 1.0, false},
        {700.0, 3.0, "DL1ABC", "W1AW de DL1ABC ur rst 599", 1.0, false},
        {900.0, 9.0, "", "ragchew about antennas, cqd is old", 1.0, false},
        {1100.0, 1.0, "G4XYZ/P", "test de G4XYZ/P", 1.0, true},
    };
    browser.Show(entries);
    auto rows = [&] {
        std::vector<double> hz;
        for (int r = 0; r < browser.Table()->rowCount(); ++r)
            hz.push_back(browser.EntryAt(r)->frequencyHz);
        return hz;
    };
    struct Case {
        const char* filter;
        bool regex;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"", false, {500, 700, 900, 1100}},
        {"w1aw", false, {500, 700}}, // call or text, any case
        {"G4XYZ/P", false, {1100}},
        {"de (W|G)", true, {500, 1100}},
        {"ant+enna", true, {900}},
        {"ant+enna", false, {}},             // plain: the characters as they are
        {"([", true, {500, 700, 900, 1100}}, // a broken pattern filters nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        browser.SetFilter(QString::fromLatin1(c.filter), c.regex);
        EXPECT_EQ(rows(), c.kept);
    }
    browser.SetFilter(QString(), false);
    browser.SetWatchList(QStringLiteral("cq dl1abc"));
    // CQ as a word (not in "cqd"), DL1ABC as a call or in the text.
    const std::vector<bool> watched = {true, true, false, false};
    for (int r = 0; r < browser.Table()->rowCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(browser.Table()->item(r, 0)->background().color() == SignalBrowser::kWatchColour,
                  watched[static_cast<std::size_t>(r)]);
    }
}

// What the waterfall shows on the screen, painted a line and a strip at a
// time as rows come (the screen's picture moved down a line for each), is
// what a paint of the whole widget gives: rows, ticks, labels and marks.
TEST(BandWaterfallScreen, ScrolledRowsMatchAWholePaint) {
    constexpr double kBinHz = 11025.0 / 8192.0;
    BandWaterfall waterfall;
    waterfall.resize(420, BandWaterfall::kScaleHeight + 110);
    waterfall.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&waterfall));
    waterfall.SetTuned(1000.0, 1640.0, false); // the transmit mark too, as it differs
    uint32_t seed = 99;
    for (int i = 0; i < 170; ++i) { // more rows than lines: the ring wraps
        std::vector<float> power(4097);
        for (float& p : power) {
            seed = seed * 1664525u + 1013904223u;
            p = 1e-8f * static_cast<float>(1 + (seed >> 24));
        }
        for (int k = -12; k <= 12; ++k)
            power[static_cast<std::size_t>(std::lround((700.0 + 3.0 * i) / kBinHz) + k)] = 1e-5f;
        waterfall.AddSpectrum(power, kBinHz);
        if (i == 40)
            waterfall.SetMarkers({{700.0, QStringLiteral("W1AW"), 9.0}, {2200.0, QString(), 1.0}});
        if (i == 90) {
            waterfall.SetMarkers(
                {{850.0, QStringLiteral("DL1ABC"), 5.0}, {2200.0, QStringLiteral("G4XYZ"), 1.0}});
            waterfall.SetTuned(1210.4, 1640.0, true);
        }
        if (i % 3 == 0) QTest::qWait(8); // paints between some of the rows
    }
    QTest::qWait(20);
    const QImage screen = waterfall.screen()
                              ->grabWindow(waterfall.winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage whole = waterfall.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), whole.size());
    int differ = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            differ += screen.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differ, 0);
}

// The noise level of a row: the level a quarter of the way up its bins.
TEST(BandPicture, RowNoiseIsTheLowerQuartile) {
    const double toPower = std::log(10.0) / 10.0;
    struct Case {
        std::vector<double> db;
        double noiseDb;
    };
    const Case cases[] = {
        {{-100.0}, -100.0},
        {{-90.0, -100.0, -80.0, -110.0}, -100.0},
        {{-60.0, -60.0, -60.0, -120.0, -120.0, -120.0, -120.0, -30.0}, -120.0},
        {{-60.0, -60.0, -60.0, -60.0, -60.0, -60.0, -120.0, -30.0}, -60.0},
    };
    for (const Case& c : cases) {
        std::vector<float> power;
        for (const double db : c.db)
            power.push_back(static_cast<float>(std::exp(db * toPower)));
        EXPECT_NEAR(bandview::MakeRow(power).noiseDb, c.noiseDb, 0.3) << c.db.size();
    }
}

// A long text's cell holds only what the column can show, and shows it as
// the whole tail would: the same end, elided at the same place, at the
// column's width and after it is widened.
TEST(SignalBrowserCells, ALongTextShowsAsTheWholeTailWould) {
    SignalBrowser browser;
    browser.resize(500, 300);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    std::string text;
    for (int i = 0; text.size() < 900; ++i)
        text += "cq de W1AW " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ") +
                (i % 11 == 0 ? std::string("\x01\x02\x03\x04\x05\x06") : std::string());
    browser.Show({{1000.0, 5.0, "W1AW", text, 1.0, false}});
    const std::string whole = text.substr(text.size() - SignalBrowser::kTextTail);
    QTableWidget* table = browser.Table();
    for (const int width : {500, 1400}) {
        SCOPED_TRACE(width);
        browser.resize(width, 300);
        QTest::qWait(20); // the header stretches its last column on a timer
        const QString cell = table->item(0, SignalBrowser::ColText)->text();
        const QString tail = bandview::CellText(whole, SignalBrowser::kTextTail);
        EXPECT_TRUE(tail.endsWith(cell));
        const QFontMetrics fm(table->font());
        const int column = table->columnWidth(SignalBrowser::ColText);
        for (const int room : {column, column - 8, column / 2})
            EXPECT_EQ(fm.elidedText(cell, Qt::ElideLeft, room),
                      fm.elidedText(tail, Qt::ElideLeft, room))
                << room;
    }
}

} // namespace
} // namespace vorka::testing
