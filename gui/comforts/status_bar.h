// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar: mode, squelch open or shut, the AFC's pull, the tuned
// signal's quality, and a TX indicator that cannot be missed while keyed.
#pragma once

#include <QStatusBar>

class QLabel;

namespace vorka {

class Station;

struct StatusFacts {
    int mode = 0;
    bool squelchOpen = false;
    bool squelchOff = false; // the operator turned the squelch off
    bool afcOn = true;
    double afcOffsetHz = 0.0; // how far the AFC has pulled since the last tuning
    int qualityPercent = 0;   // 0..100: how steady the tuned signal's phase is
    bool keyed = false;       // the PTT lines are up, a transmission runs, or
                              // the rig did not confirm its un-key
};

// Follows the receive frequency between readings: a step of half a hertz or
// more is the operator tuning (the AFC moves far less between two readings),
// anything smaller is the AFC's pull.
class AfcFollower {
  public:
    double Offset(double rxFreq, bool afcOn);

  private:
    bool started_ = false;
    double last_ = 0.0;
    double reference_ = 0.0;
};

StatusFacts ReadStatus(const Station& station, AfcFollower& afc);

class VorkaStatusBar : public QStatusBar {
  public:
    explicit VorkaStatusBar(QWidget* parent = nullptr);
    void Show(const StatusFacts& facts);
    QString Text() const; // the fields as shown, for the operator's eye and tests

  private:
    QLabel* tx_;
    QLabel* mode_;
    QLabel* squelch_;
    QLabel* afc_;
    QLabel* quality_;
};

} // namespace vorka
