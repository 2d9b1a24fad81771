// SPDX-License-Identifier: GPL-3.0-or-later
// The band's picture, drawn the same way in the window's band waterfall and
// in the PNG of a whole recording: rows of the wide spectrum (newest on top
// in the window, time downwards in a picture), a frequency scale in Hz (or
// the radio frequency in kHz when a rig's dial is known) and labels at signals.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/station/rig.h"

class QFontMetrics;
class QPainter;

namespace vorka::bandview {

// How levels become colours: grey levels as in the 500 Hz strip (or a colour
// ramp), contrast in grey levels per dB above the row's noise, brightness the
// grey level of the noise itself.
struct Palette {
    bool colour = false;
    double contrast = 5.0;    // 0.5..20
    double brightness = 30.0; // -100..200
};

// One spectrum row as kept for drawing: the level of each bin from 0 Hz in
// half-dB steps (0 is -127.5 dB or less, 255 is 0 dB: a full-scale sine in
// one bin reads -3 dB), and the noise level of the row in dB.
struct SpectrumRow {
    std::vector<uint8_t> level;
    double noiseDb = -100.0;
};

inline constexpr double kLevelStepDb = 0.5;
inline constexpr double kLevelFloorDb = -127.5;

// A row from the wide spectrum's power per bin. previousNoiseDb, when the row
// follows another, smooths the noise level so the picture does not flicker.
SpectrumRow MakeRow(std::span<const float> power, const double* previousNoiseDb = nullptr);

inline double LevelDb(uint8_t level) {
    return kLevelFloorDb + kLevelStepDb * level;
}

QRgb LevelColour(double dbAboveNoise, const Palette& palette);

// The pixels of one row for columns spread evenly from lowHz to highHz: each
// column shows the strongest bin whose centre falls in it, or the nearest bin
// when a column is narrower than a bin. Frequencies outside the row are black.
void DrawRow(QRgb* line, int width, const SpectrumRow& row, double binHz, double lowHz,
             double highHz, const Palette& palette);

// Column of a frequency, and the frequency at a column's centre, in a view of
// width pixels from lowHz to highHz.
double ColumnOf(double hz, int width, double lowHz, double highHz);
double FrequencyAtColumn(double x, int width, double lowHz, double highHz);

// Tick spacing in Hz for a scale of this span and width: 1, 2 or 5 times a
// power of ten, at least minPixels apart.
double TickStep(double spanHz, int width, int minPixels = 60);

// One tick of a frequency scale: where it stands (as an audio frequency), and
// its figure when it is a major one.
struct ScaleTick {
    double audioHz = 0.0;
    bool major = false;
    QString label; // empty on minor ticks
};

// The ticks of a scale width pixels wide from lowHz to highHz (audio), with
// figures of fm's font. Without a dial (or with one of unknown sideband) the
// figures are audio Hz; with one they are the radio frequencies in kHz
// ("14071.5"), at round radio frequencies, falling to the right on the lower
// sideband.
std::vector<ScaleTick> ScaleTicks(const QFontMetrics& fm, int width, double lowHz, double highHz,
                                  const RigDial* dial = nullptr);

// A radio frequency in kHz with as many decimals as a step of stepHz needs:
// "14071" for 1 kHz steps, "14071.5" for 100 Hz, "14071.25" for 10 Hz.
QString KhzText(double hz, double stepHz);

// The frequency scale: ticks and their figures (see ScaleTicks) along the
// bottom of rect.
void DrawScale(QPainter& painter, const QRect& rect, double lowHz, double highHz,
               const RigDial* dial = nullptr);

// A label (frequency, callsign) with a dark box behind it so it reads on any
// row; returns the rectangle it took.
QRect DrawLabel(QPainter& painter, QPoint anchor, const QString& text, QColor colour);

// What a recording's picture shows.
struct PictureSignal {
    double frequencyHz = 0.0;
    double startSeconds = 0.0;
    QString call; // empty: unknown
};

struct PictureOptions {
    double lowHz = 0.0;
    double highHz = 3000.0;
    int width = 1500; // of the spectrum area, pixels
    Palette palette;
    // The scale again above every this many rows, so a long picture has
    // one in sight wherever it is looked at; 0: only on top.
    int scaleEveryRows = 750;
    // The UTC of the recording's start (seconds since 1970), when known: the
    // time axis then reads the time of day.
    std::optional<double> utcOfStart;
};

// The picture's margins: the scale above the rows, the time axis left of them.
inline constexpr int kPictureScaleHeight = 28;
inline constexpr int kPictureAxisWidth = 64;

// The pixel line of row in a picture whose scale repeats every everyRows
// rows (0: only on top).
int PictureLineOfRow(int row, int everyRows);

// A time axis' step in seconds, at least minSeconds: 1, 2, 5, 10, 15 or 30
// seconds or minutes, or a whole number of hours.
double TimeStep(double minSeconds);

// A time axis' label: with utcOfStart the UTC time of day ("13:45:10", or
// "13:45" on steps of minutes), else the time from the start as mm:ss
// (h:mm:ss from an hour on).
QString TimeLabel(double seconds, double stepSeconds, std::optional<double> utcOfStart);

// The whole recording, time downwards (one pixel line per row, rows
// secondsPerRow apart, the first at firstRowSeconds), the scale on top and
// again every options.scaleEveryRows rows, a time axis on the left (the UTC
// time of day when known, else mm:ss from the start), a label with frequency
// and callsign at each signal's start.
QImage DrawRecordingPicture(const std::deque<SpectrumRow>& rows, double binHz, double secondsPerRow,
                            double firstRowSeconds, const std::vector<PictureSignal>& marks,
                            const PictureOptions& options);

} // namespace vorka::bandview
