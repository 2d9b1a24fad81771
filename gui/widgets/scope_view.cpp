// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/scope_view.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace vorka {

namespace {

// How far above the vectors' start the longest one (length 255) reaches,
// with half its pen.
constexpr int kVectorReach = 50 + 2;
constexpr int kPen = 3;

} // namespace

ScopeView::ScopeView(QWidget* form) : QWidget(form) {
    // The view lies over part of the receive text, so mouse events pass through it to the widget
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The view's top is whichever is higher, the panel's top or the tip of the longest upward vector,
// but never above the form. With panelTop 360 and cy 400, the tip is at 400 - 8 - 52 = 340, so the
// strip is 20 pixels high. A new size discards the picture and refills only the square with the
// plain face colour; the marks come back with the next DrawScopeBackground.
void ScopeView::Place(int panelLeft, int panelTop, int clientHeight, int cx, int cy) {
    left_ = panelLeft;
    areaTop_ = panelTop;
    top_ = std::max(0, std::min(panelTop, cy - 8 - kVectorReach));
    bottom_ = clientHeight;
    cx_ = cx;
    cy_ = cy;
    // At least one pixel each way, so that the image is never null and can be painted on.
    setGeometry(0, top_, std::max(1, panelLeft), std::max(1, clientHeight - top_));
    if (image_.size() != size()) {
        image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter(&image_).fillRect(Square(), ButtonFace());
    }
}

void ScopeView::DrawScopeBackground(int mode) {
    QPainter p(&image_);
    const QColor face = ButtonFace();
    // Source mode replaces pixels, alpha included. Blending a transparent colour over the strip
    // would leave the old vector tips there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(Strip(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const ScopeMark& m : ScopeBackground(mode, cx_, cy_, left_, areaTop_, bottom_)) {
        switch (m.kind) {
        case ScopeMark::FillButtonFace:
            // A QRect made from two points includes both, while a mark's x2 and y2 lie just
            // outside it: 10 to 20 covers columns 10 to 19.
            p.fillRect(QRect(Local(m.x1, m.y1), Local(m.x2 - 1, m.y2 - 1)), face);
            break;
        case ScopeMark::Circle:
            p.setPen(QPen(Qt::blue, 1));
            p.setBrush(face);
            p.drawEllipse(QRect(Local(m.x1, m.y1), Local(m.x2 - 1, m.y2 - 1)));
            break;
        case ScopeMark::WhiteBar:
            p.fillRect(QRect(Local(m.x1, m.y1), Local(m.x2 - 1, m.y2 - 1)), Qt::white);
            break;
        case ScopeMark::BlackLine:
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(Local(m.x1, m.y1), Local(m.x2, m.y2 - 1));
            break;
        case ScopeMark::WhiteTick:
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(Local(m.x1, m.y1), Local(m.x2, m.y2));
            break;
        }
    }
    update();
}

// The change's offsets are relative to the centre, 8 pixels above cy_ as in Place. The old vector
// is erased first, so that the new one stays whole where they cross.
void ScopeView::DrawPhaseVector(const PhaseScope::Change& change, QColor colour) {
    QPainter p(&image_);
    const QPoint centre = Local(cx_, cy_ - 8);
    const QPoint erased = centre + QPoint(change.erase.x, change.erase.y);
    // Erased to the background in the square, to nothing in the strip above.
    p.setClipRect(Square());
    // Same width as the drawing pen, so the erasing line covers the pixels the vector had.
    p.setPen(QPen(ButtonFace(), kPen));
    p.drawLine(erased, centre);
    p.setClipRect(Strip());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setPen(QPen(Qt::transparent, kPen));
    p.drawLine(erased, centre);
    // The new vector may run from the square into the strip, so it is drawn unclipped and blended
    // normally.
    p.setClipping(false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(colour, kPen));
    p.drawLine(centre, centre + QPoint(change.draw.x, change.draw.y));
    update();
}

void ScopeView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), image_, event->rect());
}

} // namespace vorka
