// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/band_waterfall.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorka::bandview {

namespace {

constexpr int kDragPixels = 4; // a press that moves less than this is a click

// "14071.000 kHz (1000.0 Hz)" with a dial, "1000.0 Hz" without.
QString FrequencyText(double audioHz, const std::optional<RigDial>& dial, int decimals) {
    const QString audio = QString::number(audioHz, 'f', decimals) + QStringLiteral(" Hz");
    const std::optional<double> rf = dial ? RfFrequency(*dial, audioHz) : std::nullopt;
    if (!rf) return audio;
    return QString::number(*rf / 1000.0, 'f', 3) + QStringLiteral(" kHz (") + audio +
           QLatin1Char(')');
}

QString MarkerText(const Marker& m, const std::optional<RigDial>& dial) {
    QString text = FrequencyText(m.frequencyHz, dial, 1);
    if (!m.call.isEmpty()) text += QStringLiteral("  ") + m.call;
    text += QStringLiteral("  SNR %1 dB").arg(m.snrDb, 0, 'f', 0);
    return text;
}

} // namespace

BandWaterfall::BandWaterfall(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BandWaterfall"));
    setMinimumSize(200, kScaleHeight + 40);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(false);
    setFont(f);
    lineHeight_ = fontMetrics().height();
}

double BandWaterfall::TopHz() const {
    if (binHz_ <= 0.0 || rows_.empty()) return std::max(high_, 4000.0);
    return binHz_ * static_cast<double>(rows_.front().level.size() - 1);
}

void BandWaterfall::AddSpectrum(std::span<const float> power, double binHz) {
    if (binHz != binHz_) {
        rows_.clear(); // a new rate: the old rows do not line up
        binHz_ = binHz;
    }
    const double* previous = rows_.empty() ? nullptr : &rows_.front().noiseDb;
    rows_.push_front(MakeRow(power, previous));
    while (rows_.size() > kMaxRows)
        rows_.pop_back();
    if (picture_.isNull()) return;
    // Only the new top line is drawn, over the oldest one.
    const int h = picture_.height();
    top_ = (top_ + h - 1) % h;
    DrawRow(reinterpret_cast<QRgb*>(picture_.scanLine(top_)), picture_.width(), rows_.front(),
            binHz_, low_, high_, palette_);
    if (!isVisible()) return; // painted whole when shown
    // What is on the screen moves down a line; only the new line and the
    // ticks and labels drawn over the top of the rows are painted again.
    scroll(0, 1, QRect(0, kScaleHeight, width(), h));
    update(QRect(0, kScaleHeight, width(), OverlayHeight() + 1));
}

int BandWaterfall::OverlayHeight() const {
    return 4 + lineHeight_;
}

const QImage& BandWaterfall::LabelImage(const QString& call) {
    auto it = labels_.find(call);
    if (it != labels_.end()) return it->second;
    if (labels_.size() > 500) labels_.clear();
    // The label as DrawLabel draws it, on a transparent ground, so that it
    // is laid out once rather than at every paint.
    const QFontMetrics fm = fontMetrics();
    QImage image(fm.horizontalAdvance(call) + 4, fm.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font());
    DrawLabel(painter, QPoint(-3, fm.height()), call, QColor(0, 255, 0));
    painter.end();
    return labels_.emplace(call, std::move(image)).first->second;
}

const QImage& BandWaterfall::Picture() const {
    if (top_ == 0 || picture_.isNull()) return picture_;
    const int h = picture_.height();
    shown_ = QImage(picture_.size(), picture_.format());
    const auto bpl = static_cast<std::size_t>(picture_.bytesPerLine());
    for (int y = 0; y < h; ++y)
        std::memcpy(shown_.scanLine(y), picture_.constScanLine((top_ + y) % h), bpl);
    return shown_;
}

void BandWaterfall::Clear() {
    rows_.clear();
    Redraw();
}

void BandWaterfall::SetMarkers(std::vector<Marker> markers) {
    std::sort(markers.begin(), markers.end(),
              [](const Marker& a, const Marker& b) { return a.frequencyHz < b.frequencyHz; });
    // Drawn again only when a tick moves by a pixel or a call changes (the
    // SNR shows only in the tooltip).
    bool same = markers.size() == markers_.size();
    for (std::size_t i = 0; same && i < markers.size(); ++i)
        same = XOf(markers[i].frequencyHz) == XOf(markers_[i].frequencyHz) &&
               markers[i].call == markers_[i].call;
    markers_ = std::move(markers);
    // The ticks and labels lie on the scale's bottom and the rows' top.
    if (!same) update(QRect(0, 0, width(), kScaleHeight + OverlayHeight() + 1));
}

std::array<std::optional<int>, 2> BandWaterfall::TunedColumns() const {
    std::array<std::optional<int>, 2> at;
    if (rxHz_ >= low_ && rxHz_ <= high_) at[0] = XOf(rxHz_);
    if ((transmitting_ || std::fabs(txHz_ - rxHz_) >= 1.0) && txHz_ >= low_ && txHz_ <= high_)
        at[1] = XOf(txHz_);
    return at;
}

void BandWaterfall::SetTuned(double rxHz, double txHz, bool transmitting) {
    const auto before = TunedColumns();
    rxHz_ = rxHz;
    txHz_ = txHz;
    transmitting_ = transmitting;
    const auto after = TunedColumns();
    // The receiver's AFC moves it by fractions of a hertz: painted again
    // only when a mark moves by a pixel, and only about the marks.
    if (before == after) return;
    for (const auto& columns : {before, after})
        for (const std::optional<int>& x : columns)
            if (x) update(QRect(*x - 6, 0, 13, height()));
}

void BandWaterfall::SetRange(double lowHz, double highHz) {
    const double top = TopHz();
    double span = std::clamp(highHz - lowHz, kMinSpanHz, std::max(kMinSpanHz, top));
    double low = std::clamp(lowHz, 0.0, std::max(0.0, top - span));
    if (low == low_ && low + span == high_) return;
    low_ = low;
    high_ = low + span;
    Redraw();
    emit RangeChanged(low_, high_);
}

void BandWaterfall::SetDial(const std::optional<RigDial>& dial) {
    const std::optional<RigDial> known = WithKnownSideband(dial);
    if (known == dial_) return;
    dial_ = known;
    update();
}

QStringList BandWaterfall::ScaleLabels() const {
    QStringList labels;
    for (const ScaleTick& t :
         ScaleTicks(fontMetrics(), width(), low_, high_, dial_ ? &*dial_ : nullptr))
        if (t.major) labels << t.label;
    return labels;
}

QString BandWaterfall::ToolTipAt(int x) const {
    if (const Marker* m = MarkerNear(x, kSnapPixels)) return MarkerText(*m, dial_);
    return FrequencyText(FrequencyAt(x + 0.5), dial_, 0);
}

void BandWaterfall::SetPalette(const Palette& palette) {
    palette_ = palette;
    Redraw();
}

int BandWaterfall::XOf(double hz) const {
    return static_cast<int>(std::floor(ColumnOf(hz, width(), low_, high_)));
}

double BandWaterfall::FrequencyAt(double x) const {
    return FrequencyAtColumn(x, width(), low_, high_);
}

const Marker* BandWaterfall::MarkerNear(int x, int pixels) const {
    const Marker* best = nullptr;
    double bestDistance = 0.0;
    const double hzPerPixel = (high_ - low_) / std::max(1, width());
    const double reach = std::max(kSnapHz, pixels * hzPerPixel);
    const double f = FrequencyAt(x + 0.5);
    for (const Marker& m : markers_) {
        const double d = std::fabs(m.frequencyHz - f);
        if (d <= reach && (!best || d < bestDistance)) {
            best = &m;
            bestDistance = d;
        }
    }
    return best;
}

double BandWaterfall::ClickFrequency(int x) const {
    if (const Marker* m = MarkerNear(x, kSnapPixels)) return m->frequencyHz;
    return FrequencyAt(x + 0.5);
}

void BandWaterfall::Redraw() {
    const int w = width();
    const int h = height() - kScaleHeight;
    if (w <= 0 || h <= 0) {
        picture_ = QImage();
        return;
    }
    if (picture_.width() != w || picture_.height() != h)
        picture_ = QImage(w, h, QImage::Format_RGB32);
    picture_.fill(Qt::black);
    top_ = 0;
    const int n = std::min(h, static_cast<int>(rows_.size()));
    for (int y = 0; y < n; ++y)
        DrawRow(reinterpret_cast<QRgb*>(picture_.scanLine(y)), w,
                rows_[static_cast<std::size_t>(y)], binHz_, low_, high_, palette_);
    update();
}

void BandWaterfall::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Redraw();
}

void BandWaterfall::paintEvent(QPaintEvent* event) {
    // Only what lies in the rectangle to paint is drawn: as a new row comes
    // that is a line and the strip of labels at the top.
    const QRect dirty = event->rect();
    QPainter p(this);
    // The figures of the scale change only with the range: drawn once for it.
    if (dirty.top() < kScaleHeight) {
        if (scale_.width() != width() || scaleLow_ != low_ || scaleHigh_ != high_ ||
            scaleDial_ != dial_) {
            scale_ = QImage(std::max(1, width()), kScaleHeight, QImage::Format_RGB32);
            QPainter sp(&scale_);
            sp.setFont(font());
            DrawScale(sp, QRect(0, 0, width(), kScaleHeight), low_, high_,
                      dial_ ? &*dial_ : nullptr);
            scaleLow_ = low_;
            scaleHigh_ = high_;
            scaleDial_ = dial_;
        }
        const QRect part = dirty.intersected(scale_.rect());
        p.drawImage(part.topLeft(), scale_, part);
    }
    const int rowsTop = std::max(dirty.top(), kScaleHeight);
    const int rowsBottom = dirty.bottom();
    if (!picture_.isNull()) {
        // Lines of the ring, newest (top_) first, under the dirty rectangle.
        const int h = picture_.height();
        const int last = std::min(rowsBottom - kScaleHeight, h - 1);
        for (int y = rowsTop - kScaleHeight; y <= last;) {
            const int line = (top_ + y) % h;
            const int n = std::min(last - y + 1, h - line);
            p.drawImage(QPoint(dirty.left(), kScaleHeight + y), picture_,
                        QRect(dirty.left(), line, dirty.width(), n));
            y += n;
        }
        if (kScaleHeight + h <= rowsBottom)
            p.fillRect(QRect(dirty.left(), kScaleHeight + h, dirty.width(),
                             rowsBottom - kScaleHeight - h + 1),
                       Qt::black);
    } else if (rowsTop <= rowsBottom)
        p.fillRect(QRect(dirty.left(), rowsTop, dirty.width(), rowsBottom - rowsTop + 1),
                   Qt::black);

    // Found signals: a green tick under the figures, the call beside it
    // where there is room for it.
    const int overlayBottom = kScaleHeight + OverlayHeight();
    if (dirty.top() <= overlayBottom) {
        int freeFrom = -1000;
        for (const Marker& m : markers_) {
            if (m.frequencyHz < low_ || m.frequencyHz > high_) continue;
            const int x = XOf(m.frequencyHz);
            p.setPen(QColor(0, 230, 0));
            p.drawLine(x, kScaleHeight - 14, x, kScaleHeight - 1);
            p.drawLine(x, kScaleHeight, x, kScaleHeight + 3);
            if (!m.call.isEmpty() && x + 3 >= freeFrom) {
                const QImage& label = LabelImage(m.call);
                const QRect r(QPoint(x + 3, kScaleHeight + 4), label.size());
                if (r.intersects(dirty)) p.drawImage(r.topLeft(), label);
                freeFrom = r.right() + 4;
            }
        }
    }
    // The tuned frequency: a red triangle on the scale and a thin line down
    // (over the dirty rows only: a long line of blended pixels is spread
    // over threads by the painter).
    auto tuned = [&](double hz, QColor colour) {
        if (hz < low_ || hz > high_) return;
        const int x = XOf(hz);
        if (x < dirty.left() - 5 || x > dirty.right() + 5) return;
        QColor line = colour;
        line.setAlpha(110);
        if (rowsTop <= rowsBottom) {
            p.setPen(line);
            p.drawLine(x, rowsTop, x, rowsBottom);
        }
        if (dirty.top() < kScaleHeight) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            const QPoint tri[3] = {
                {x - 5, kScaleHeight - 10}, {x + 5, kScaleHeight - 10}, {x, kScaleHeight}};
            p.drawPolygon(tri, 3);
        }
    };
    if (transmitting_ || std::fabs(txHz_ - rxHz_) >= 1.0) tuned(txHz_, QColor(255, 160, 0));
    tuned(rxHz_, QColor(255, 40, 40));
}

void BandWaterfall::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressAt_ = event->position().toPoint();
    pressLow_ = low_;
    dragged_ = false;
}

void BandWaterfall::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_) return;
    const int dx = event->position().toPoint().x() - pressAt_->x();
    if (!dragged_ && std::abs(dx) < kDragPixels) return;
    dragged_ = true;
    const double span = high_ - low_;
    const double shift = -dx * span / std::max(1, width());
    SetRange(pressLow_ + shift, pressLow_ + shift + span);
}

void BandWaterfall::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) return;
    const QPoint at = *pressAt_;
    pressAt_.reset();
    if (dragged_) return;
    emit TuneRequested(ClickFrequency(at.x()));
}

void BandWaterfall::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0) return;
    const double span = high_ - low_;
    if (event->modifiers() & Qt::ShiftModifier) {
        const double shift = -steps * span / 10.0;
        SetRange(low_ + shift, high_ + shift);
    } else {
        // The frequency under the pointer stays where it is.
        const double x = event->position().x();
        const double at = FrequencyAt(x);
        const double newSpan = span * std::pow(0.8, steps);
        const double low = at - x / std::max(1, width()) * newSpan;
        SetRange(low, low + newSpan);
    }
    event->accept();
}

bool BandWaterfall::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), ToolTipAt(help->pos().x()), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace vorka::bandview
