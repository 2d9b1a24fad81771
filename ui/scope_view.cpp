/*
 * Draws the scope into an off-screen image that paintEvent copies to the widget. Place sets the
 * coordinates and image size, so it must come before any drawing. Background and vector changes
 * accumulate in the image, and each drawing call then asks Qt for a repaint.
 */
#include "ui/scope_view.h"

#include <QPaintEvent>
#include <QPainter>

namespace vorka {

ScopeView::ScopeView(QWidget* form) : QWidget(form) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScopeView::Place(int panelLeft, int panelTop, int clientHeight, int cx, int cy) {
    left_ = panelLeft;
    top_ = panelTop;
    bottom_ = clientHeight;
    cx_ = cx;
    cy_ = cy;
    setGeometry(0, panelTop, std::max(1, panelLeft), std::max(1, clientHeight - panelTop));
    // The image is replaced only when the size differs, so moving the panel without resizing keeps
    // the picture.
    if (image_.size() != size()) {
        image_ = QImage(size(), QImage::Format_RGB32);
        image_.fill(ButtonFace());
    }
}

void ScopeView::DrawScopeBackground(int mode) {
    QPainter p(&image_);
    const QColor face = ButtonFace();
    for (const ScopeMark& m : ScopeBackground(mode, cx_, cy_, left_, top_, bottom_)) {
        switch (m.kind) {
        case ScopeMark::FillButtonFace:
            // A QRect built from two points includes both corners, hence the -1: x1 = 10 and x2 =
            // 20 fill 10 pixels.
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

void ScopeView::DrawPhaseVector(const PhaseScope::Change& change, QColor colour) {
    QPainter p(&image_);
    const QPoint centre = Local(cx_, cy_ - 8);
    // The old vector is painted over in the face colour with the same pen width. Erasing must come
    // first, or it would cut into the new line near the shared centre.
    p.setPen(QPen(ButtonFace(), 3));
    p.drawLine(centre + QPoint(change.erase.x, change.erase.y), centre);
    p.setPen(QPen(colour, 3));
    p.drawLine(centre, centre + QPoint(change.draw.x, change.draw.y));
    update();
}

void ScopeView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), image_, event->rect());
}

} // namespace vorka
