// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall strip under the phase scope: 96 x 12 pixels, an up-arrow
// cursor, and any mouse button pressed over it reports the column.
#pragma once

#include <QImage>
#include <QWidget>

#include "core/display/waterfall.h"

class QMouseEvent;
class QPaintEvent;

namespace vorka {

class WaterfallStrip : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 12;

    explicit WaterfallStrip(QWidget* parent = nullptr);

    // The rows drawn so far; black until the first row.
    QImage& Image() { return image_; }

    // Scrolls the picture down one row and draws the new top row: grey levels,
    // or a red line (pixels 0..94) after an overload.
    void AddRow(const WaterfallRow& row);

  signals:
    void Pressed(int x);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

} // namespace vorka
