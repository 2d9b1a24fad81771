// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/spin_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionButton>

namespace vorka {

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
    // Clicking it leaves the focus where it was.
    setFocusPolicy(Qt::NoFocus);
    repeat_.setSingleShot(false);
    connect(&repeat_, &QTimer::timeout, this, &SpinButton::Repeat);
}

// Splits at the same row as paintEvent: at height 21, rows 0 to 9 are Up and 10 to 20 are Down. A
// point outside the widget gives None.
SpinButton::Half SpinButton::HalfAt(const QPoint& p) const {
    if (!rect().contains(p)) return Half::None;
    return p.y() < height() / 2 ? Half::Up : Half::Down;
}

void SpinButton::Step() {
    if (pressed_ == Half::Up)
        emit UpClick();
    else if (pressed_ == Half::Down)
        emit DownClick();
}

// The first timeout comes after kFirstRepeatMs, and from then on the shorter interval holds. A
// press held for 650 ms steps at about 400, 500 and 600 ms, then once more if released over the
// same half. Moving the pointer off the half does not stop the repeats, since pressed_ keeps its
// value.
void SpinButton::Repeat() {
    repeat_.setInterval(kRepeatMs);
    Step();
}

void SpinButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = HalfAt(event->position().toPoint());
    if (pressed_ == Half::None) return;
    // Pressing does not step by itself. The first delay is passed each time because Repeat leaves
    // the timer at the short interval.
    repeat_.start(kFirstRepeatMs);
    update();
}

void SpinButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ == Half::None) return;
    repeat_.stop();
    // Step reads pressed_, so it has to run before the reset below.
    if (HalfAt(event->position().toPoint()) == pressed_) Step();
    pressed_ = Half::None;
    update();
}

void SpinButton::changeEvent(QEvent* event) {
    // Disabling the control during a press ends the repeats, and with pressed_ at None the later
    // release is ignored.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        repeat_.stop();
        pressed_ = Half::None;
    }
    QWidget::changeEvent(event);
}

void SpinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height() / 2;
    // The lower half takes the extra row when the height is odd.
    const QRect halves[2] = {QRect(0, 0, width(), h), QRect(0, h, width(), height() - h)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = halves[i];
        const bool down = pressed_ == (i == 0 ? Half::Up : Half::Down);
        opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);

        const QRect& r = halves[i];
        // The arrow moves one pixel right and down with the sunken bevel.
        const int cx = r.center().x() + (down ? 1 : 0);
        const int cy = r.center().y() + (down ? 1 : 0);
        QPolygon arrow;
        if (i == 0)
            arrow << QPoint(cx - 3, cy + 2) << QPoint(cx + 3, cy + 2) << QPoint(cx, cy - 1);
        else
            arrow << QPoint(cx - 3, cy - 1) << QPoint(cx + 3, cy - 1) << QPoint(cx, cy + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? palette().color(QPalette::ButtonText)
                               : palette().color(QPalette::Disabled, QPalette::ButtonText));
        p.drawPolygon(arrow);
    }
}

} // namespace vorka
