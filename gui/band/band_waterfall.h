// SPDX-License-Identifier: GPL-3.0-or-later
// The band waterfall: the whole passband, one row per wide spectrum, newest
// on top, under a frequency scale with a marker at the tuned frequency (and
// the transmit frequency when it differs) and markers at the signals found,
// labelled with their callsigns where known. With a rig's dial known the
// scale shows radio frequencies. A click tunes there, snapping
// to a found signal within a few hertz; the wheel zooms about the pointer,
// a drag (or Shift and the wheel) pans.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "gui/band/band_picture.h"

namespace vorka::bandview {

struct Marker {
    double frequencyHz = 0.0;
    QString call; // empty: not known
    double snrDb = 0.0;
};

class BandWaterfall : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kScaleHeight = 34;
    static constexpr std::size_t kMaxRows = 600;
    static constexpr double kMinSpanHz = 100.0;
    // A click this close to a found signal (or within kSnapPixels of it)
    // tunes to the signal's own frequency.
    static constexpr double kSnapHz = 10.0;
    static constexpr int kSnapPixels = 5;

    explicit BandWaterfall(QWidget* parent = nullptr);

    // A new top row: the wide spectrum's power per bin, bins binHz apart from 0 Hz.
    void AddSpectrum(std::span<const float> power, double binHz);
    void Clear();
    std::size_t Rows() const { return rows_.size(); }

    void SetMarkers(std::vector<Marker> markers);
    const std::vector<Marker>& Markers() const { return markers_; }
    // The receive frequency; the transmit one is drawn too while it differs.
    void SetTuned(double rxHz, double txHz, bool transmitting);

    // The range shown, kept within 0 Hz to the top of the spectrum and at
    // least kMinSpanHz wide.
    void SetRange(double lowHz, double highHz);
    double LowHz() const { return low_; }
    double HighHz() const { return high_; }
    double TopHz() const;

    // The rig's dial, while a rig reports one: the scale and the tooltips
    // then give radio frequencies too (see ScaleTicks). Nothing, or a mode
    // of unknown sideband: audio Hz only.
    void SetDial(const std::optional<RigDial>& dial);
    const std::optional<RigDial>& Dial() const { return dial_; }
    // The figures of the scale as drawn for the present width, range and dial.
    QStringList ScaleLabels() const;
    // What the tooltip says at x (widget pixels).
    QString ToolTipAt(int x) const;

    void SetPalette(const Palette& palette);
    const Palette& GetPalette() const { return palette_; }

    // Where a click at x (widget pixels) tunes: a found signal near it, else
    // the frequency under it.
    double ClickFrequency(int x) const;
    int XOf(double hz) const;
    double FrequencyAt(double x) const;

    // The picture of the rows as shown (below the scale), newest on top.
    const QImage& Picture() const;

    QSize sizeHint() const override { return {900, 260}; }

  signals:
    void TuneRequested(double hz);
    void RangeChanged(double lowHz, double highHz);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void Redraw();
    // Height of the ticks and labels drawn over the top rows.
    int OverlayHeight() const;
    const QImage& LabelImage(const QString& call);
    // Columns of the receive and (when shown) transmit marks, where in range.
    std::array<std::optional<int>, 2> TunedColumns() const;
    const Marker* MarkerNear(int x, int pixels) const;

    std::deque<SpectrumRow> rows_; // newest first
    double binHz_ = 0.0;
    double low_ = 0.0;
    double high_ = 3000.0;
    Palette palette_;
    // The rows' picture as a ring of lines: the newest is at line top_, older
    // ones below it, wrapping round; a new row overwrites the oldest line
    // instead of moving the whole picture down.
    QImage picture_;
    int top_ = 0;
    mutable QImage shown_; // Picture(): the ring unrolled, newest first
    QImage scale_;         // the scale as last drawn, for this width and range
    double scaleLow_ = -1.0, scaleHigh_ = -1.0;
    std::optional<RigDial> dial_; // with a known sideband only
    std::optional<RigDial> scaleDial_;
    std::vector<Marker> markers_;
    std::map<QString, QImage> labels_; // each call's label, drawn once
    int lineHeight_ = 0;               // of the widget's font, which is set once
    double rxHz_ = 1000.0;
    double txHz_ = 1000.0;
    bool transmitting_ = false;
    std::optional<QPoint> pressAt_;
    double pressLow_ = 0.0;
    bool dragged_ = false;
};

} // namespace vorka::bandview
