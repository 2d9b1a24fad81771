// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/band/band_picture.h"

#include <QDate>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vorka::bandview {

namespace {

// Black, blue, cyan, yellow, red, white: levels stay tellable apart over the
// whole range.
const std::array<QRgb, 256>& ColourRamp() {
    // Built at the first call and kept, so that later calls only look up an entry.
    static const std::array<QRgb, 256> ramp = [] {
        struct Stop {
            int at, r, g, b;
        };
        constexpr Stop stops[] = {{0, 0, 0, 0},       {60, 0, 0, 160},   {120, 0, 190, 220},
                                  {180, 240, 240, 0}, {230, 255, 40, 0}, {255, 255, 255, 255}};
        std::array<QRgb, 256> t{};
        for (int i = 0; i < 256; ++i) {
            // Finds the pair of stops around i; the bound on s keeps stops[s + 1] inside the
            // array. For i = 90 that is the pair at 60 and 120, so u = 0.5 and the colour is (0,
            // 95, 190).
            std::size_t s = 0;
            while (s + 2 < std::size(stops) && i > stops[s + 1].at)
                ++s;
            const Stop& a = stops[s];
            const Stop& b = stops[s + 1];
            const double u = std::clamp(static_cast<double>(i - a.at) / (b.at - a.at), 0.0, 1.0);
            auto mix = [u](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * u)); };
            t[static_cast<std::size_t>(i)] = qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
        }
        return t;
    }();
    return ramp;
}

// The noise of a row: a low quantile of its levels, which the signals (a
// small part of the band even when it is busy) do not move.
double RowNoiseDb(const std::vector<uint8_t>& level) {
    if (level.empty()) return kLevelFloorDb;
    // The level a quarter of the way up, counted out of a histogram.
    std::array<std::size_t, 256> count{};
    for (const uint8_t l : level)
        ++count[l];
    // Zero-based place in sorted order: the loop below stops at the first level whose running
    // count exceeds it. Levels 10, 20, 30, 40 give rank 1 and so level 20, or -117.5 dB. The total
    // count exceeds rank for a row that is not empty, so l stays within 0..255.
    const std::size_t rank = level.size() / 4;
    std::size_t below = 0;
    int l = 0;
    while (below + count[static_cast<std::size_t>(l)] <= rank)
        below += count[static_cast<std::size_t>(l++)];
    return LevelDb(static_cast<uint8_t>(l));
}

} // namespace

// The noise is measured on the rounded levels, not on the power itself, so it moves in half-dB
// steps before it is smoothed.
SpectrumRow MakeRow(std::span<const float> power, const double* previousNoiseDb) {
    SpectrumRow row;
    row.level.resize(power.size());
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double p = static_cast<double>(power[k]);
        // A bin without power has no logarithm and goes to the floor, level 0.
        const double db = p > 0.0 ? 10.0 * std::log10(p) : kLevelFloorDb;
        // A power of 1e-6 is -60 dB and becomes (-60 + 127.5) / 0.5 = 135. The clamp comes before
        // the narrowing cast, which would otherwise wrap loud bins round to low levels.
        row.level[k] = static_cast<uint8_t>(
            std::clamp(std::lround((db - kLevelFloorDb) / kLevelStepDb), 0L, 255L));
    }
    const double noise = RowNoiseDb(row.level);
    // A tenth of the way to the new value at each row: a jump of 10 dB in the noise shows as 1 dB
    // in the first row and takes about 22 rows to be nine tenths followed.
    row.noiseDb = previousNoiseDb ? 0.9 * *previousNoiseDb + 0.1 * noise : noise;
    return row;
}

QRgb LevelColour(double dbAboveNoise, const Palette& palette) {
    // With the default palette the noise itself is grey 30 and a level 10 dB above it 30 + 5 * 10
    // = 80. The clamp below also keeps g a valid index into the ramp.
    const double v = palette.brightness + palette.contrast * dbAboveNoise;
    const int g = static_cast<int>(std::clamp(v, 0.0, 255.0));
    return palette.colour ? ColourRamp()[static_cast<std::size_t>(g)] : qRgb(g, g, g);
}

// The result is fractional and not limited to the view, so callers round it and check the range
// themselves. highHz must differ from lowHz.
double ColumnOf(double hz, int width, double lowHz, double highHz) {
    return (hz - lowHz) / (highHz - lowHz) * width;
}

// The inverse of ColumnOf. x counts from the left edge of the view, so a caller that wants the
// middle of a whole column passes x + 0.5.
double FrequencyAtColumn(double x, int width, double lowHz, double highHz) {
    return lowHz + x / std::max(1, width) * (highHz - lowHz);
}

// line must have room for width pixels, and each of them is written, black where the row has no
// bins.
void DrawRow(QRgb* line, int width, const SpectrumRow& row, double binHz, double lowHz,
             double highHz, const Palette& palette) {
    if (width <= 0) return;
    const auto bins = static_cast<long>(row.level.size());
    // The colour of each level, once per row rather than once per pixel.
    std::array<QRgb, 256> colour{};
    for (int l = 0; l < 256; ++l)
        colour[static_cast<std::size_t>(l)] =
            LevelColour(LevelDb(static_cast<uint8_t>(l)) - row.noiseDb, palette);
    const double hzPerColumn = (highHz - lowHz) / width;
    for (int x = 0; x < width; ++x) {
        const double f0 = lowHz + x * hzPerColumn;
        const double f1 = f0 + hzPerColumn;
        // Bins whose centres k * binHz fall in [f0, f1).
        long k0 = static_cast<long>(std::ceil(f0 / binHz));
        // The upper border is left out, so a bin on the border of two columns counts in the right
        // one only. With 2 Hz bins, column 0..5 Hz takes bins 0 to 2 and column 5..10 Hz bins 3
        // and 4; bin 5 at 10 Hz goes to the next.
        long k1 = static_cast<long>(std::ceil(f1 / binHz)) - 1;
        // No bin centre falls in the column: the bin nearest its middle is taken. With 10 Hz bins,
        // column 12..14 Hz gives k0 = 2 and k1 = 1, and so bin 1.
        if (k1 < k0) k0 = k1 = std::lround((f0 + f1) / 2.0 / binHz);
        // Limited only after the nearest bin is chosen: a column wholly below 0 Hz or above the
        // last bin then ends with k0 > k1 and is painted black.
        k0 = std::max(k0, 0L);
        k1 = std::min(k1, bins - 1);
        if (bins == 0 || k0 > k1) {
            line[x] = qRgb(0, 0, 0);
            continue;
        }
        // The strongest bin rather than the mean, so a narrow signal keeps its brightness when
        // many bins share a column.
        uint8_t best = 0;
        for (long k = k0; k <= k1; ++k)
            best = std::max(best, row.level[static_cast<std::size_t>(k)]);
        line[x] = colour[best];
    }
}

double TickStep(double spanHz, int width, int minPixels) {
    // The least spacing in Hz: 3000 Hz over 1000 pixels with 60 pixels between ticks wants 180 Hz.
    // The power of ten below is 100, 1 * 100 is too small, and 2 * 100 = 200 is returned.
    const double wanted = spanHz * minPixels / std::max(1, width);
    // The lower limit keeps the logarithm finite when the span is zero.
    double step = std::pow(10.0, std::floor(std::log10(std::max(wanted, 1e-3))));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (step * m >= wanted) return step * m;
    }
    return step * 10.0;
}

QString KhzText(double hz, double stepHz) {
    // The first decimal of a kHz figure is 100 Hz, the second 10 Hz, the third 1 Hz; fewer than
    // the step needs would give neighbouring ticks the same figure.
    const int decimals = stepHz >= 1000.0 ? 0 : stepHz >= 100.0 ? 1 : stepHz >= 10.0 ? 2 : 3;
    return QString::number(hz / 1000.0, 'f', decimals);
}

// Ticks are chosen at round figures of the scale shown, then turned back into audio frequencies,
// so callers place them with ColumnOf whether or not there is a dial.
std::vector<ScaleTick> ScaleTicks(const QFontMetrics& fm, int width, double lowHz, double highHz,
                                  const RigDial* dial) {
    std::vector<ScaleTick> ticks;
    if (!(highHz > lowHz) || width <= 0) return ticks;
    const std::optional<double> rfLow = dial ? RfFrequency(*dial, lowHz) : std::nullopt;
    const std::optional<double> rfHigh = dial ? RfFrequency(*dial, highHz) : std::nullopt;
    // Both ends must convert; otherwise the scale falls back to audio Hz.
    const bool rf = rfLow && rfHigh;
    // Figures on the scale's own frequencies (audio, or radio), then placed
    // at the audio frequency they stand for.
    const double from = rf ? std::min(*rfLow, *rfHigh) : lowHz;
    // On the lower sideband the low audio end is the high radio end, hence the minimum and
    // maximum.
    const double to = rf ? std::max(*rfLow, *rfHigh) : highHz;
    auto audioOf = [&](double f) {
        if (!rf) return f;
        // With a dial at 7040000 Hz on the lower sideband, radio 7039000 Hz lies at 1000 Hz audio.
        return dial->sideband == Sideband::Usb ? f - dial->frequencyHz : dial->frequencyHz - f;
    };
    // Room for the widest figure: the radio's kHz with a decimal, or five digits.
    const QString widest =
        rf ? QString(QString::number(std::floor(to / 1000.0), 'f', 0).size(), QLatin1Char('0')) +
                 QStringLiteral(".00")
           : QStringLiteral("00000");
    // The 12 pixels are the gap between neighbouring figures; DrawScale does not check for
    // overlaps and relies on this spacing.
    const double step = TickStep(to - from, width, fm.horizontalAdvance(widest) + 12);
    const double minor = step / 5.0;
    // Counted in minor steps, so that a major tick is every fifth whatever
    // the rounding of large radio frequencies.
    for (double k = std::ceil(from / minor); k * minor <= to; k += 1.0) {
        ScaleTick t;
        t.audioHz = audioOf(k * minor);
        // k holds whole numbers, so the remainder is exact. With a step of 200 Hz, minor is 40 Hz
        // and 14071000 Hz is k = 351775, a multiple of five and so a major tick.
        t.major = std::fmod(k, 5.0) == 0.0;
        if (t.major)
            t.label =
                rf ? KhzText(k * minor, step) : QString::number(k * minor, 'f', step < 1.0 ? 1 : 0);
        ticks.push_back(std::move(t));
    }
    // On the lower sideband rising radio frequencies are falling audio ones, so the ticks were
    // made from right to left.
    std::sort(ticks.begin(), ticks.end(),
              [](const ScaleTick& a, const ScaleTick& b) { return a.audioHz < b.audioHz; });
    return ticks;
}

void DrawScale(QPainter& painter, const QRect& rect, double lowHz, double highHz,
               const RigDial* dial) {
    painter.save();
    painter.fillRect(rect, QColor(32, 32, 32));
    painter.setPen(QColor(220, 220, 220));
    const QFontMetrics fm = painter.fontMetrics();
    for (const ScaleTick& t : ScaleTicks(fm, rect.width(), lowHz, highHz, dial)) {
        const int x =
            rect.left() +
            static_cast<int>(std::lround(ColumnOf(t.audioHz, rect.width(), lowHz, highHz)));
        painter.drawLine(x, rect.bottom(), x, rect.bottom() - (t.major ? 6 : 3));
        if (t.major) {
            // The upper limit in the clamp below is never less than the left edge, even for a
            // figure wider than the scale, as std::clamp needs its limits in order.
            const int w = fm.horizontalAdvance(t.label);
            // The end figures stay whole inside the scale.
            const int left =
                std::clamp(x - w / 2, rect.left(), std::max(rect.left(), rect.right() - w));
            painter.drawText(left, rect.bottom() - 8, t.label);
        }
    }
    painter.restore();
}

QRect DrawLabel(QPainter& painter, QPoint anchor, const QString& text, QColor colour) {
    const QFontMetrics fm = painter.fontMetrics();
    // The anchor is the bottom left: the box starts 3 pixels to its right and ends just above its
    // y, with 2 pixels of margin on either side of the text. BandWaterfall::LabelImage depends on
    // these offsets.
    QRect box(anchor.x() + 3, anchor.y() - fm.height(), fm.horizontalAdvance(text) + 4,
              fm.height());
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(colour);
    painter.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    return box;
}

int PictureLineOfRow(int row, int everyRows) {
    const int scales = everyRows > 0 && row > 0 ? row / everyRows : 0;
    return kPictureScaleHeight + row + scales * kPictureScaleHeight;
}

double TimeStep(double minSeconds) {
    for (const double step :
         {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (step >= minSeconds) return step;
    // Beyond an hour the step is rounded up to whole hours: 5000 s gives 7200 s.
    return 3600.0 * std::ceil(minSeconds / 3600.0);
}

QString TimeLabel(double seconds, double stepSeconds, std::optional<double> utcOfStart) {
    const bool minutes = stepSeconds >= 60.0;
    if (utcOfStart) {
        const auto t = static_cast<long long>(std::llround(*utcOfStart + seconds));
        // The second remainder brings times before 1970 into 0..86399 too: -10 becomes 86390,
        // which reads 23:59:50.
        const long long day = ((t % 86400) + 86400) % 86400;
        const QString hhmm = QStringLiteral("%1:%2")
                                 .arg(day / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(day / 60 % 60, 2, 10, QLatin1Char('0'));
        return minutes ? hhmm : hhmm + QStringLiteral(":%1").arg(day % 60, 2, 10, QLatin1Char('0'));
    }
    // Times before the start read as 00:00. Below, 65 s gives 01:05 and 3725 s gives 1:02:05.
    const auto t = std::max(0LL, static_cast<long long>(std::llround(seconds)));
    if (t >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(t / 3600)
            .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(t % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2")
        .arg(t / 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

QImage DrawRecordingPicture(const std::deque<SpectrumRow>& rows, double binHz, double secondsPerRow,
                            double firstRowSeconds, const std::vector<PictureSignal>& marks,
                            const PictureOptions& options) {
    constexpr int kScaleHeight = kPictureScaleHeight;
    constexpr int kAxisWidth = kPictureAxisWidth;
    const int width = std::max(100, options.width);
    const int height = static_cast<int>(rows.size());
    const int every = options.scaleEveryRows;
    // The row of a moment of the recording, and the pixel line of a row.
    auto rowOf = [&](double seconds) {
        return secondsPerRow > 0.0
                   ? static_cast<int>(std::lround((seconds - firstRowSeconds) / secondsPerRow))
                   : 0;
    };
    auto lineOf = [&](int row) { return PictureLineOfRow(row, every); };
    // Without rows the image still holds the scale and one line below it.
    const int imageHeight = height > 0 ? lineOf(height - 1) + 1 : kScaleHeight + 1;
    QImage image(kAxisWidth + width, imageHeight, QImage::Format_RGB32);
    image.fill(QColor(32, 32, 32));
    // kAxisWidth is added after the cast, so it counts pixels, not bytes. lineOf leaves the lines
    // of the repeated scales free for the painter.
    for (int y = 0; y < height; ++y)
        DrawRow(reinterpret_cast<QRgb*>(image.scanLine(lineOf(y))) + kAxisWidth, width,
                rows[static_cast<std::size_t>(y)], binHz, options.lowHz, options.highHz,
                options.palette);

    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    // The scale on top, and again before every `every` rows, the time's name
    // beside each (the date too when the UTC is known).
    const QString corner =
        options.utcOfStart ? QStringLiteral("UTC / Hz") : QStringLiteral("time / Hz");
    // Runs once when the scale is not repeated, and also when there are no rows, so the top scale
    // is drawn in either case.
    for (int row = 0; row<std::max(height, 1); row += every> 0 ? every : std::max(height, 1)) {
        const int top = lineOf(row) - kScaleHeight;
        DrawScale(painter, QRect(kAxisWidth, top, width, kScaleHeight), options.lowHz,
                  options.highHz);
        painter.setPen(QColor(220, 220, 220));
        QString text = corner;
        if (options.utcOfStart && secondsPerRow > 0.0) {
            // The moment of the row just under this scale, so a recording that runs past midnight
            // shows the new date at the next scale.
            const double at = *options.utcOfStart + firstRowSeconds + row * secondsPerRow;
            const auto day = static_cast<long long>(std::floor(at / 86400.0));
            text =
                QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate) + QLatin1Char('\n') + corner;
        }
        painter.drawText(QRect(0, top, kAxisWidth, kScaleHeight), Qt::AlignCenter, text);
    }

    // The time on the left, each tick a whole multiple of its step.
    if (secondsPerRow > 0.0 && height > 0) {
        const double last = firstRowSeconds + (height - 1) * secondsPerRow;
        // At least 40 rows between ticks, to leave room for the labels: rows 0.5 s apart ask for
        // 20 s and get a step of 30 s.
        const double step = TimeStep(40.0 * secondsPerRow);
        // Rounding is done on UTC when it is known and the origin taken off again, so ticks fall
        // on round times of day. A recording from 12:00:07 with a step of 30 s has its first tick
        // at t = 23 s, labelled 12:00:30.
        const double origin = options.utcOfStart.value_or(0.0);
        for (double t = std::ceil((origin + firstRowSeconds) / step) * step - origin; t <= last;
             t += step) {
            const int row = rowOf(t);
            if (row < 0 || row >= height) continue;
            const int y = lineOf(row);
            painter.drawLine(kAxisWidth - 5, y, kAxisWidth - 1, y);
            painter.drawText(QRect(0, y - 7, kAxisWidth - 7, 14), Qt::AlignRight | Qt::AlignVCenter,
                             TimeLabel(t, step, options.utcOfStart));
        }
    }

    // Keeps the labels of signals off the time axis and the top scale.
    painter.setClipRect(QRect(kAxisWidth, kScaleHeight, width, imageHeight - kScaleHeight));
    for (const PictureSignal& s : marks) {
        if (s.frequencyHz < options.lowHz || s.frequencyHz > options.highHz) continue;
        const int x = kAxisWidth + static_cast<int>(std::lround(ColumnOf(
                                       s.frequencyHz, width, options.lowHz, options.highHz)));
        // A signal that starts before the first row or after the last is marked at that end of the
        // picture; the inner maximum keeps the limits in order when there are no rows.
        const int y = lineOf(std::clamp(rowOf(s.startSeconds), 0, std::max(0, height - 1)));
        painter.setPen(QColor(255, 220, 0));
        painter.drawLine(x, y, x, y + 8);
        QString text = QString::number(s.frequencyHz, 'f', 1);
        if (!s.call.isEmpty()) text += QLatin1Char(' ') + s.call;
        // DrawLabel measures up from its anchor, so the font height is added to put the top of the
        // box at y + 10, just under the tick.
        DrawLabel(painter, QPoint(x, y + 10 + painter.fontMetrics().height()), text,
                  QColor(255, 220, 0));
    }
    // Ended here so that no painter is still active on the image when it is returned.
    painter.end();
    return image;
}

} // namespace vorka::bandview
