// SPDX-License-Identifier: GPL-3.0-or-later
// Receive text window: the line list, where lines are painted, wrapping,
// scrolling, the per-row playback service and the log file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gui/widgets/rx_text_view.h"

namespace {

using vorka::RxTextView;

// The main window at its opening size: client 633 x 435, Rxscroll at
// 616, 0, 16 x 336, Panel1 on the bottom edge from y = 336.
struct Form {
    QWidget window;
    QScrollBar* scroll;
    QWidget* panel;
    RxTextView* view;

    Form() {
        window.resize(633, 435);
        scroll = new QScrollBar(Qt::Vertical, &window);
        scroll->setGeometry(616, 0, 16, 336);
        panel = new QWidget(&window);
        panel->setGeometry(96, 336, 632, 98);
        view = new RxTextView(&window, scroll);
        view->InitRxText();
    }
    // The part of the window's resize rule that concerns the text.
    void Resize(int width, int height) {
        window.resize(width, height);
        panel->move(96, height - panel->height());
        view->LayoutRxText(panel->y(), width);
    }
    void Feed(std::string_view bytes) {
        for (char c : bytes)
            view->ShowRxChar(static_cast<uint8_t>(c));
    }
    int PanelTop() const { return panel->y(); }
};

std::string Hs(int n) {
    return std::string(static_cast<std::size_t>(n), 'H');
}

// The number of H in the line painted in row r (1 = lowest whole row,
// RxVisibleRows + 1 = the strip above the top one), told from where its ink
// ends, which must be within 2 pixels of the ink of two spaces and that many
// H; 0 for a blank row, -1 for ink that is no such run.
int HsInRow(const Form& f, const QImage& img, int r) {
    const int h = f.view->RowHeight();
    const QRect row = QRect(0, f.PanelTop() - h * r, img.width(), h).intersected(img.rect());
    int inkRight = -1;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) inkRight = std::max(inkRight, x);
    if (inkRight < 0) return 0;
    const QFontMetrics fm = f.view->fontMetrics();
    for (int n = 1; n <= 80; ++n) {
        const int end = fm.tightBoundingRect(QString::fromStdString("  " + Hs(n))).right();
        if (std::abs(inkRight - end) <= 2) return n;
    }
    return -1;
}

// HsInRow for every row, top to bottom: the strip first, then the whole rows.
std::vector<int> Screen(const Form& f) {
    const QImage img = f.view->grab().toImage();
    std::vector<int> rows;
    for (int r = f.view->RxVisibleRows() + 1; r >= 1; --r)
        rows.push_back(HsInRow(f, img, r));
    return rows;
}

// Lines of 1..25 H, so that neighbouring lines differ on screen.
std::string Label(int k) {
    return Hs(k % 25 + 1);
}

void FeedLabelledLines(Form& f, int first, int last) {
    for (int k = first; k <= last; ++k) {
        if (k > first) f.Feed("\r");
        f.Feed(Label(k));
    }
}

struct PaintRecorder : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

std::vector<std::string> ToLines(const QByteArrayList& list) {
    std::vector<std::string> out;
    for (const QByteArray& b : list)
        out.push_back(b.toStdString());
    return out;
}

} // namespace

class RxTextViewTest : public QObject {
    Q_OBJECT

  private slots:
    void charactersShownAndLogged_data();
    void charactersShownAndLogged();
    void wrapping_data();
    void wrapping();
    void textFillsDownwardsThenScrolls();
    void fullListDropsTheOldestLine();
    void scrollBarAtMaxWithFewLines();
    void resizeJumpsToTheNewestText();
    void playbackServiceBetweenRows();
    void logFile();
    void ansiGlyphs();
    void ansiCodesAreTheGlyphsBackwards();
};

void RxTextViewTest::charactersShownAndLogged_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("slashedZero");
    QTest::addColumn<int>("c");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("log");

    QTest::newRow("LF neither shown nor logged")
        << QByteArray("AB") << false << 10 << QByteArrayList{"AB"} << QByteArray("AB");
    QTest::newRow("CR starts a line, logged as CR LF")
        << QByteArray("AB") << false << 13 << QByteArrayList{"AB", ""} << QByteArray("AB\r\n");
    QTest::newRow("BS removes the last character")
        << QByteArray("AB") << false << 8 << QByteArrayList{"A"} << QByteArray("AB\b");
    QTest::newRow("BS on an empty line joins nothing")
        << QByteArray("AB\r") << false << 8 << QByteArrayList{"AB", ""} << QByteArray("AB\r\n\b");
    QTest::newRow("SOH logged, not shown")
        << QByteArray("AB") << false << 1 << QByteArrayList{"AB"} << QByteArray("AB\x01");
    QTest::newRow("ESC logged, not shown")
        << QByteArray("AB") << false << 27 << QByteArrayList{"AB"} << QByteArray("AB\x1b");
    QTest::newRow("US logged, not shown")
        << QByteArray("AB") << false << 31 << QByteArrayList{"AB"} << QByteArray("AB\x1f");
    QTest::newRow("8-bit code kept")
        << QByteArray("AB") << false << 0xE9 << QByteArrayList{"AB\xe9"} << QByteArray("AB\xe9");
    QTest::newRow("zero plain") << QByteArray("A") << false << int('0') << QByteArrayList{"A0"}
                                << QByteArray("A0");
    QTest::newRow("zero slashed on screen only")
        << QByteArray("A") << true << int('0') << QByteArrayList{"A\xd8"} << QByteArray("A0");
}

void RxTextViewTest::charactersShownAndLogged() {
    QFETCH(QByteArray, before);
    QFETCH(bool, slashedZero);
    QFETCH(int, c);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, log);

    QTemporaryDir dir;
    const QString path = dir.filePath("rx.log");
    Form f;
    f.view->SetSlashedZero(slashedZero);
    QVERIFY(f.view->LogToFile(path));
    f.Feed(before.toStdString());
    f.view->ShowRxChar(static_cast<uint8_t>(c));
    QVERIFY(f.view->Logging());
    f.view->CloseLog();
    QCOMPARE(f.view->Lines(), ToLines(lines));
    QCOMPARE(ReadAll(path), log);
}

// The wrap limit is Rxscroll.Left; each case places the scroll bar so that the
// limit sits on one side of a boundary, measured in the view's font.
void RxTextViewTest::wrapping_data() {
    QTest::addColumn<char>("c");
    QTest::addColumn<int>("limitOffset"); // limit = width(line + c) + offset
    QTest::addColumn<QByteArrayList>("tail");

    const QByteArray line(Hs(30).c_str());
    QTest::newRow("letter past the limit starts a line") << 'H' << -1 << QByteArrayList{line, "H"};
    QTest::newRow("letter reaching the limit stays") << 'H' << 0 << QByteArrayList{line + "H"};
    QTest::newRow("space past limit - 100 ends the line unshown")
        << ' ' << RxTextView::RxWrapSlack - 1 << QByteArrayList{line, ""};
    QTest::newRow("space at limit - 100 is shown")
        << ' ' << RxTextView::RxWrapSlack << QByteArrayList{line + " "};
    QTest::newRow("space past the limit itself leaves a blank line")
        << ' ' << -1 << QByteArrayList{line, "", ""};
}

void RxTextViewTest::wrapping() {
    QFETCH(char, c);
    QFETCH(int, limitOffset);
    QFETCH(QByteArrayList, tail);

    QTemporaryDir dir;
    const QString path = dir.filePath("rx.log");
    Form f;
    const std::string line = Hs(30);
    const int limit =
        f.view->fontMetrics().horizontalAdvance(QString::fromStdString(line + c)) + limitOffset;
    f.Resize(limit + f.scroll->width(), 435);
    QCOMPARE(f.scroll->x(), limit);
    QVERIFY(f.view->LogToFile(path));
    f.Feed("x\r" + line + c);
    f.view->CloseLog();

    std::vector<std::string> want{"x"};
    for (const std::string& s : ToLines(tail))
        want.push_back(s);
    QCOMPARE(f.view->Lines(), want);
    QCOMPARE(ReadAll(path), QByteArray::fromStdString("x\r\n" + line + c));
}

// A window of 21 whole rows with a 9-pixel strip above them.
void RxTextViewTest::textFillsDownwardsThenScrolls() {
    Form f;
    QCOMPARE(f.window.logicalDpiY(), 96);
    QCOMPARE(f.view->RowHeight(), 16);
    QVERIFY(f.view->font().bold());
    QVERIFY(f.view->fontMetrics().height() <= f.view->RowHeight()); // descenders not cut off
    f.Resize(633, 443);
    QCOMPARE(f.PanelTop(), 345);
    const int rows = f.view->RxVisibleRows();
    QCOMPARE(rows, 21);

    for (int k = 0; k <= rows + 2; ++k) {
        if (k > 0) f.Feed("\r");
        f.Feed(Hs(k + 1)); // line k has k + 1 H
        std::vector<int> want(static_cast<std::size_t>(rows + 1), 0);
        int position = 0;
        if (k < rows) {
            // Line j on the j-th whole row from the top, the rest blank.
            for (int j = 0; j <= k; ++j)
                want[static_cast<std::size_t>(1 + j)] = j + 1;
        } else {
            // The newest line on the bottom row, the one above the top row in
            // the strip.
            position = k + 1 - rows;
            for (int t = 0; t <= rows; ++t)
                want[static_cast<std::size_t>(t)] = position + t;
        }
        QCOMPARE(f.view->Position(), position);
        QCOMPARE(Screen(f), want);
    }
    f.Feed("\b\b");
    QCOMPARE(Screen(f).back(), rows + 1); // the erased characters are gone from the bottom row
}

void RxTextViewTest::fullListDropsTheOldestLine() {
    Form f;
    const int rows = f.view->RxVisibleRows();
    const int max = RxTextView::RxLineLimit - rows - 1;
    QCOMPARE(f.scroll->maximum(), max);
    FeedLabelledLines(f, 0, 118);
    QCOMPARE(f.view->Lines().size(), std::size_t(119));
    QCOMPARE(f.view->Position(), 119 - rows);
    QCOMPARE(f.view->Position(), max);

    f.Feed("\r");
    QCOMPARE(f.view->Lines().size(), std::size_t(119));
    QCOMPARE(f.view->Lines().front(), Label(1));
    QCOMPARE(f.view->Lines()[117], Label(118));
    QCOMPARE(f.view->Lines().back(), std::string());
    QCOMPARE(f.view->Position(), max);
    f.Feed("HHH");
    std::vector<int> screen = Screen(f);
    QCOMPARE(screen.back(), 3);                                  // new line, bottom row
    QCOMPARE(screen[screen.size() - 2], int(Label(118).size())); // the one before, above it
    QCOMPARE(screen[1], int(Label(max + 1).size()));             // top row: list index max

    // Scrolled back, the same distance from the newest line is kept: the
    // position stays and the text moves up one row.
    f.scroll->setValue(50);
    QCOMPARE(Screen(f)[1], int(Label(51).size()));
    f.Feed("\r");
    QCOMPARE(f.view->Lines().size(), std::size_t(119));
    QCOMPARE(f.view->Lines().front(), Label(2));
    QCOMPARE(f.view->Position(), 50);
    QCOMPARE(Screen(f)[1], int(Label(52).size()));
}

void RxTextViewTest::scrollBarAtMaxWithFewLines() {
    Form f;
    f.window.show();
    QApplication::processEvents();
    QVERIFY(f.window.windowHandle()->isExposed());
    f.Feed("H\rHH\rHHH");
    f.scroll->setValue(f.scroll->maximum());
    const int max = f.scroll->maximum();
    const std::vector<int> blank(static_cast<std::size_t>(f.view->RxVisibleRows() + 1), 0);
    QCOMPARE(Screen(f), blank);

    PaintRecorder paints;
    QApplication::processEvents();
    f.view->installEventFilter(&paints);
    for (int k = 0; k < 25; ++k)
        f.Feed("\r");
    QApplication::processEvents();
    QCOMPARE(f.view->Lines().size(), std::size_t(28));
    QCOMPARE(f.view->Position(), max);
    QCOMPARE(paints.regions.size(), std::size_t(0)); // nothing moved, nothing redrawn
    QCOMPARE(Screen(f), blank);
}

void RxTextViewTest::resizeJumpsToTheNewestText() {
    Form f;
    FeedLabelledLines(f, 0, 29);
    f.scroll->setValue(0);

    f.Resize(700, 300); // Panel1.Top 202: 12 rows
    QCOMPARE(f.view->RxVisibleRows(), 12);
    QCOMPARE(f.scroll->geometry(), QRect(700 - 16, 0, 16, 202));
    QCOMPARE(f.view->geometry(), QRect(0, 0, 700 - 16, 202));
    QCOMPARE(f.scroll->maximum(), 120 - 12 - 1);
    QCOMPARE(f.view->Position(), 30 - 12);
    QCOMPARE(Screen(f).back(), int(Label(29).size()));

    // Taller than the text: no jump, but the smaller maximum clamps the position.
    f.scroll->setValue(50);
    f.Resize(700, 1500); // Panel1.Top 1402: 87 rows
    QCOMPARE(f.view->RxVisibleRows(), 87);
    QCOMPARE(f.scroll->maximum(), 120 - 87 - 1);
    QCOMPARE(f.view->Position(), 32);
}

void RxTextViewTest::playbackServiceBetweenRows() {
    Form f;
    f.Resize(633, 443); // 21 whole rows and a visible strip
    int calls = 0;
    f.view->SetPlaybackService([&calls] { ++calls; });
    f.view->grab();
    QCOMPARE(calls, f.view->RxVisibleRows() + 1);

    // A character added or rubbed out repaints only its own row, here the top
    // whole one, and runs the service once.
    f.window.show();
    QApplication::processEvents();
    QVERIFY(f.window.windowHandle()->isExposed());
    PaintRecorder paints;
    f.view->installEventFilter(&paints);
    const int h = f.view->RowHeight();
    const QRegion topRow(0, 345 - 21 * h, f.view->width(), h);
    for (const char* typed : {"H", "\b"}) {
        paints.regions.clear();
        calls = 0;
        f.Feed(typed);
        QApplication::processEvents();
        QCOMPARE(paints.regions, std::vector<QRegion>{topRow});
        QCOMPARE(calls, 1);
    }
}

void RxTextViewTest::logFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("VORKA.LOG");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    Form f;
    QVERIFY(!f.view->Logging());
    QVERIFY(f.view->LogToFile(path)); // appends
    f.Feed("de X1Y\n\r");
    f.view->CloseLog();
    QVERIFY(!f.view->Logging());
    f.Feed("unlogged");
    QCOMPARE(ReadAll(path), QByteArray("old\r\nde X1Y\r\n"));

    const QString fresh = dir.filePath("new.log"); // created when missing
    QVERIFY(f.view->LogToFile(fresh));
    f.Feed("K");
    f.view->CloseLog();
    QCOMPARE(ReadAll(fresh), QByteArray("K"));

    QVERIFY(!f.view->LogToFile(dir.filePath("missing/dir.log")));
    QVERIFY(!f.view->Logging());
    QVERIFY(!f.view->LogToFile(dir.path())); // a directory
    QVERIFY(!f.view->Logging());

    // A write error closes the log quietly; the text goes on.
    QVERIFY(f.view->LogToFile("/dev/full"));
    f.Feed("\rA");
    QVERIFY(!f.view->Logging());
    f.Feed("B");
    QCOMPARE(f.view->Lines().back(), std::string("AB"));
}

void RxTextViewTest::ansiGlyphs() {
    const struct {
        uint8_t code;
        char16_t glyph;
    } cases[] = {{'A', u'A'},       {0x7F, 0x7F},      {0x80, u'\u20AC'}, {0x81, 0x81},
                 {0x85, u'\u2026'}, {0x8C, u'\u0152'}, {0x93, u'\u201C'}, {0x99, u'\u2122'},
                 {0x9F, u'\u0178'}, {0xA0, 0xA0},      {0xD8, u'\u00D8'}, {0xFF, u'\u00FF'}};
    std::string bytes;
    QString want;
    for (const auto& c : cases) {
        bytes.push_back(static_cast<char>(c.code));
        want.append(QChar(c.glyph));
    }
    QCOMPARE(vorka::AnsiText(bytes), want);
}

void RxTextViewTest::ansiCodesAreTheGlyphsBackwards() {
    // Every assigned Windows-1252 code comes back from its glyph.
    for (int b = 0; b < 256; ++b) {
        const QString glyph = vorka::AnsiText(std::string(1, static_cast<char>(b)));
        const char32_t u = glyph.at(0).unicode();
        const bool unassigned = u >= 0x80 && u <= 0x9F;
        QCOMPARE(vorka::AnsiCode(u).has_value(), !unassigned);
        if (!unassigned) QCOMPARE(int(*vorka::AnsiCode(u)), b);
    }
    // Outside it: the C1 controls, other scripts, symbols, beyond the BMP.
    for (char32_t u : {char32_t(0x81), char32_t(0x9D), char32_t(0x100), char32_t(0x0416),
                       char32_t(0x20AD), char32_t(0x1F600)})
        QVERIFY(!vorka::AnsiCode(u));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RxTextViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rx_text_view_test.moc"
