// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/comforts/level_meter.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "core/tx/tx_level.h"

namespace vorka {

namespace {

// Draws the input level as a coloured bar, repeats it as text with a clipping warning, and holds
// the transmit level box. A reading enters through LevelsDock::ShowInput, which hands it to
// LevelBar::SetLevel for the next repaint, rewrites the label and updates the warning's countdown.
// BarX turns decibels into pixels for the level, the colour limits and the peak tick alike, so
// they share one scale whatever the width. The transmit level lives in the spin box itself, with
// no second copy to keep in step.
constexpr double kBarFloorDb = -60.0;

// Linear in dB, rounded to the nearest pixel and clamped to 0..width. In a bar 200 pixels wide,
// -12 dB gives 48/60 of the width, 160, and -3 dB gives 190; -60 dB and below give 0, and anything
// above 0 dB gives 200.
int BarX(double db, int width) {
    const double f = std::clamp((db - kBarFloorDb) / -kBarFloorDb, 0.0, 1.0);
    return static_cast<int>(f * width + 0.5);
}

} // namespace

LevelBar::LevelBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InputLevelBar"));
    setMinimumSize(120, 12);
}

void LevelBar::SetLevel(const InputLevel& level) {
    level_ = level;
    update();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int w = width();
    const int rms = BarX(level_.rmsDbfs, w);
    // Green up to -12 dBFS, yellow to -3, red above: where an operator wants
    // the input is well below full scale.
    const int y12 = BarX(-12.0, w);
    const int y3 = BarX(-3.0, w);
    // The colours lie side by side, each starting where the one before it ends. With a width of
    // 200, an RMS of -9 dBFS ends at 170: green fills 0 to 160, yellow 160 to 170, and red is not
    // drawn.
    p.fillRect(0, 0, std::min(rms, y12), height(), QColor(0, 170, 0));
    if (rms > y12) p.fillRect(y12, 0, std::min(rms, y3) - y12, height(), QColor(220, 200, 0));
    if (rms > y3) p.fillRect(y3, 0, rms - y3, height(), QColor(220, 0, 0));
    const int peak = BarX(level_.peakDbfs, w);
    // The tick is two pixels wide and ends at the peak, so at full scale it still lies inside the
    // bar (198 to 200 of 200); the max keeps it visible at the left edge.
    p.fillRect(std::max(0, peak - 2), 0, 2, height(), level_.clipped ? Qt::red : Qt::white);
}

LevelsDock::LevelsDock(QWidget* parent) : QDockWidget(QStringLiteral("Levels"), parent) {
    setObjectName(QStringLiteral("LevelsDock"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    bar_ = new LevelBar(body);
    text_ = new QLabel(body);
    text_->setObjectName(QStringLiteral("InputLevelText"));
    clip_ = new QLabel(QStringLiteral("CLIPPING: lower the input"), body);
    clip_->setObjectName(QStringLiteral("ClipWarning"));
    clip_->setStyleSheet(QStringLiteral("QLabel { color: white; background: red; padding: 1px; }"));
    clip_->hide();
    // Wrapped rather than widening the dock, with room kept for two lines
    // (the dock's height does not follow a label's wrapping).
    for (QLabel* l : {text_, clip_}) {
        l->setWordWrap(true);
        l->setMinimumHeight(2 * l->fontMetrics().lineSpacing() + 4);
    }
    column->addWidget(new QLabel(QStringLiteral("Input"), body));
    column->addWidget(bar_);
    column->addWidget(text_);
    column->addWidget(clip_);
    // The caption above the box, so the dock can be narrow.
    auto* tx = new QFormLayout;
    tx->setRowWrapPolicy(QFormLayout::WrapAllRows);
    txLevel_ = new QDoubleSpinBox(body);
    txLevel_->setObjectName(QStringLiteral("TxLevelBox"));
    txLevel_->setRange(kTxLevelMinDb, kTxLevelMaxDb);
    // The box rounds to its decimals, so a level set as -6.27 reads back as -6.3.
    txLevel_->setDecimals(1);
    txLevel_->setSingleStep(1.0);
    txLevel_->setSuffix(QStringLiteral(" dB"));
    txLevel_->setToolTip(
        QStringLiteral("Transmit level after the modulator; 0 dB is full scale. A lower level "
                       "keeps the transmitter's ALC quiet."));
    tx->addRow(QStringLiteral("Transmit level"), txLevel_);
    column->addLayout(tx);
    column->addStretch(1);
    setWidget(body);
    // Fills the label before the first real reading; it needs bar_, text_ and clip_ to exist
    // already.
    ShowInput(InputLevel{});
}

void LevelsDock::ShowInput(const InputLevel& level) {
    bar_->SetLevel(level);
    auto db = [](double v) {
        return v <= kLevelFloorDbfs ? QStringLiteral("-inf") : QString::number(v, 'f', 1);
    };
    // Each reading held together (no-break spaces and a no-break hyphen) so
    // that a narrow dock wraps only between the two.
    QString text =
        QStringLiteral("Peak %1 dBFS  RMS %2 dBFS").arg(db(level.peakDbfs), db(level.rmsDbfs));
    // The double space is parked as a line feed first. Otherwise the next step would turn it into
    // two no-break spaces, and the label would have no place left to wrap.
    text.replace(QStringLiteral("  "), QStringLiteral("\n"))
        .replace(QLatin1Char(' '), QChar(0xA0))
        .replace(QLatin1Char('-'), QChar(0x2011))
        .replace(QLatin1Char('\n'), QStringLiteral("  "));
    text_->setText(text);
    // A clipped reading sets the count to 8, and each unclipped one takes 1 off. The warning thus
    // stays through seven unclipped readings and goes at the eighth; another clipped one starts
    // the count again.
    if (level.clipped)
        clipHold_ = kClipHoldReadings;
    else if (clipHold_ > 0)
        --clipHold_;
    clip_->setVisible(clipHold_ > 0);
}

bool LevelsDock::ClipShown() const {
    // Asks the count and not the label, since isVisible is false whenever the dock itself is
    // hidden.
    return clipHold_ > 0;
}

QString LevelsDock::InputText() const {
    // text() returns a copy, so the label keeps its no-break characters.
    return text_->text()
        .replace(QChar(0xA0), QLatin1Char(' '))
        .replace(QChar(0x2011), QLatin1Char('-'));
}

double LevelsDock::TxLevelDb() const {
    return txLevel_->value();
}

void LevelsDock::SetTxLevelDb(double db) {
    txLevel_->setValue(ClampTxLevel(db));
}

} // namespace vorka
