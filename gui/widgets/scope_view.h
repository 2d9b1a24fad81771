// SPDX-License-Identifier: GPL-3.0-or-later
// The phase scope: the square left of the lower panel. Its picture is kept in
// an image: the background is painted when asked, and each vector erases the
// oldest of the last four and draws itself, as the symbols arrive. The longest
// vectors reach above the square, over the receive text: the view covers that
// strip too, transparent but for the vectors.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "core/display/phase_scope.h"

class QPaintEvent;

namespace vorka {

class ScopeView : public QWidget {
  public:
    explicit ScopeView(QWidget* form);

    // Covers (0, panelTop) to (panelLeft, clientHeight) of the form and what
    // the vectors need above it; the scope centre is in form coordinates.
    void Place(int panelLeft, int panelTop, int clientHeight, int cx, int cy);
    void DrawScopeBackground(int mode);
    void DrawPhaseVector(const PhaseScope::Change& change, QColor colour);

    const QImage& Image() const { return image_; }
    QColor ButtonFace() const { return palette().color(QPalette::Button); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPoint Local(int x, int y) const { return {x, y - top_}; }
    // The square, and the strip above it, in the view's coordinates.
    QRect Square() const { return QRect(0, areaTop_ - top_, left_, bottom_ - areaTop_); }
    QRect Strip() const { return QRect(0, 0, left_, areaTop_ - top_); }
    QImage image_;
    int left_ = 0, areaTop_ = 0, top_ = 0, bottom_ = 0, cx_ = 0, cy_ = 0;
};

} // namespace vorka
