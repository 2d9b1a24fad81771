// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/comforts/status_bar.h"

#include <QLabel>

#include <cmath>

#include "core/station/station.h"

namespace vorka {

// Turns the station's live state into the five texts at the right of the status bar. ReadStatus
// gathers a StatusFacts and sends the receive frequency through an AfcFollower, whose memory of
// the last reading lets it tell tuning from AFC pull; VorkaStatusBar::Show then writes the facts
// into labels. The follower must be the same object from one reading to the next, or each offset
// starts again at zero.
double AfcFollower::Offset(double rxFreq, bool afcOn) {
    // The step is measured from the last reading, not from the reference, so small pulls add up:
    // 1000.0, 1000.3, 1000.6 give 0.0, 0.3, 0.6, and a jump to 1010.0 gives 0.0 again.
    if (!started_ || !afcOn || std::fabs(rxFreq - last_) >= 0.5) reference_ = rxFreq;
    started_ = true;
    last_ = rxFreq;
    return rxFreq - reference_;
}

StatusFacts ReadStatus(const Station& station, AfcFollower& afc) {
    StatusFacts f;
    f.mode = station.OperatingMode;
    f.squelchOpen = station.receiver.sym.DcdOpen;
    f.squelchOff = station.controls.SqGpBoxIndex == 1;
    f.afcOn = station.controls.AfcChecked;
    f.afcOffsetHz = afc.Offset(station.RxFreq(), f.afcOn);
    const double c = station.receiver.sym.FoldedAvgCos;
    const double s = station.receiver.sym.FoldedAvgSin;
    const double q = std::sqrt(c * c + s * s);
    // The length of the averaged cosine and sine is the quality: 0.3 and 0.4 give 0.5, shown as
    // 50. The cap keeps a longer vector at 100.
    f.qualityPercent = static_cast<int>(std::lround(100.0 * std::fmin(1.0, q)));
    f.keyed = station.PttKeyed() || station.Transmitting();
    return f;
}

VorkaStatusBar::VorkaStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        addPermanentWidget(l); // a message shown for a while never hides them
        return l;
    };
    tx_ = label("StatusTx");
    mode_ = label("StatusMode");
    squelch_ = label("StatusSquelch");
    afc_ = label("StatusAfc");
    quality_ = label("StatusQuality");
    Show(StatusFacts{});
}

void VorkaStatusBar::Show(const StatusFacts& f) {
    tx_->setText(f.keyed ? QStringLiteral(" TX ") : QStringLiteral(" RX "));
    tx_->setStyleSheet(
        f.keyed ? QStringLiteral("QLabel { color: white; background: red; font-weight: bold; }")
                : QString());
    const char* mode = f.mode == ModeQpsk ? "QPSK" : f.mode == ModeCw ? "Send CW" : "BPSK";
    mode_->setText(QString::fromLatin1(mode));
    squelch_->setText(f.squelchOff    ? QStringLiteral("Squelch off")
                      : f.squelchOpen ? QStringLiteral("Squelch open")
                                      : QStringLiteral("Squelch shut"));
    // Only the plus is added by hand, since a negative number brings its own sign: 1.26 shows as
    // +1.3.
    afc_->setText(f.afcOn ? QStringLiteral("AFC %1%2 Hz")
                                .arg(f.afcOffsetHz >= 0 ? QStringLiteral("+") : QString())
                                .arg(f.afcOffsetHz, 0, 'f', 1)
                          : QStringLiteral("AFC off"));
    quality_->setText(QStringLiteral("Quality %1%").arg(f.qualityPercent));
}

QString VorkaStatusBar::Text() const {
    return QStringList{tx_->text().trimmed(), mode_->text(), squelch_->text(), afc_->text(),
                       quality_->text()}
        .join(QStringLiteral(" | "));
}

} // namespace vorka
