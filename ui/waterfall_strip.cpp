/*
 * Shows a fixed-size image, black at first, and emits the x position of a mouse press through
 * Pressed.
 */
#include "ui/waterfall_strip.h"

#include <QMouseEvent>
#include <QPainter>

namespace vorka {

WaterfallStrip::WaterfallStrip(QWidget* parent)
    : QWidget(parent), image_(kWidth, kHeight, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::UpArrowCursor);
    // Qt skips clearing the background, which image_ covers completely.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaterfallStrip::mousePressEvent(QMouseEvent* event) {
    emit Pressed(event->position().toPoint().x());
}

void WaterfallStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

} // namespace vorka
