// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/waterfall_strip.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace vorka {

WaterfallStrip::WaterfallStrip(QWidget* parent)
    : QWidget(parent), image_(kWidth, kHeight, QImage::Format_RGB32) {
    image_.fill(Qt::black);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::UpArrowCursor);
    // The widget's fixed size equals the image's, so paintEvent covers every pixel and needs no
    // background erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaterfallStrip::AddRow(const WaterfallRow& row) {
    // Works from the bottom up, so each row is copied down before it is overwritten; the oldest
    // row drops out. Going downwards would smear the top row over the whole image.
    for (int y = kHeight - 1; y > 0; --y)
        std::memcpy(image_.scanLine(y), image_.scanLine(y - 1),
                    static_cast<std::size_t>(image_.bytesPerLine()));
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(0));
    if (row.overload) {
        // The old top row stays under pixel 95, as a line that leaves out its end.
        for (int x = 0; x < kWidth - 1; ++x)
            line[x] = qRgb(255, 0, 0);
    } else {
        for (int x = 0; x < kWidth; ++x) {
            const int v = row.grey[static_cast<std::size_t>(x)];
            // Equal red, green and blue make a grey: 128 gives (128, 128, 128).
            line[x] = qRgb(v, v, v);
        }
    }
    update();
}

void WaterfallStrip::mousePressEvent(QMouseEvent* event) {
    // The image is drawn unscaled at the left edge, so this x is also the column in a row; any
    // mouse button counts.
    emit Pressed(event->position().toPoint().x());
}

void WaterfallStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

} // namespace vorka
