// SPDX-License-Identifier: GPL-3.0-or-later
// The Levels dock: the input level (peak and RMS in dBFS, a bar, a clipping
// warning held for a while) and the transmit level in dB.
#pragma once

#include <QDockWidget>
#include <QWidget>

#include "core/rx/input_level.h"

class QDoubleSpinBox;
class QLabel;

namespace vorka {

// A horizontal bar from -60 to 0 dBFS: RMS filled, peak as a tick.
class LevelBar : public QWidget {
  public:
    explicit LevelBar(QWidget* parent = nullptr);
    void SetLevel(const InputLevel& level);
    QSize sizeHint() const override { return {200, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    InputLevel level_;
};

class LevelsDock : public QDockWidget {
  public:
    // A clipped reading stays on show this many readings.
    static constexpr int kClipHoldReadings = 8;

    explicit LevelsDock(QWidget* parent = nullptr);

    // One reading of the input.
    void ShowInput(const InputLevel& level);
    bool ClipShown() const;
    // The reading as shown, with plain spaces and hyphens.
    QString InputText() const;

    double TxLevelDb() const;
    void SetTxLevelDb(double db);
    QDoubleSpinBox* TxLevelBox() const { return txLevel_; }

  private:
    LevelBar* bar_;
    QLabel* text_;
    QLabel* clip_;
    QDoubleSpinBox* txLevel_;
    int clipHold_ = 0;
};

} // namespace vorka
