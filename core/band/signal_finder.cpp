#include "core/band/signal_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorka::band {

namespace {

constexpr double kBaud = 31.25;
constexpr double kSnrBandwidthHz = 2500.0;
// A carrier's bins (a Hann window's main lobe) lie within this of its centre.
constexpr double kCentreHz = 4.0;
// More of a candidate's power than this within kCentreHz: a single line.
constexpr double kMaxCentreFraction = 0.6;
// The power's spread about the centre (root mean square offset), Hz: a
// signal's is 10 to 16 Hz (15.6 Hz for the idle); the gap between two signals
// puts it out near the edges.
constexpr double kMinSpreadHz = 5.0;
constexpr double kMaxSpreadHz = 19.0;
// At least this share of the power must mirror about the centre.
constexpr double kMinSymmetry = 0.5;
// Of two candidates closer than one baud, only the more symmetric is kept.
constexpr double kSuppressHz = kBaud;
// Mirror pairs up to this far from the centre.
constexpr double kMirrorHz = 22.0;
// The symmetric centre is refined within this.
constexpr double kRefineHz = 4.0;
// The floor stands at least this far below the strongest power in a
// signal's width, as noise in 2500 Hz: signals are then looked for down to
// this plus the finder's SNR floor (-minSnrDb) below the strongest. A
// recording of one signal and no noise holds spurs 60 dB and more below it.
constexpr double kDynamicRangeDb = 50.0;

double Excess(std::span<const double> x, std::ptrdiff_t k) {
    return x[static_cast<std::size_t>(k)];
}

// Power spectrum of one symbol's pulse (a raised cosine two symbols long) at
// u bauds from the carrier, 1 at the carrier.
double PulsePower(double u) {
    const double d = 1.0 - 4.0 * u * u;
    double p;
    if (std::fabs(u) < 1e-9)
        p = 1.0;
    else if (std::fabs(d) < 1e-9)
        p = 0.5;
    else
        p = std::sin(2.0 * std::numbers::pi * u) / (2.0 * std::numbers::pi * u * d);
    return p * p;
}

// Linear interpolation between bins.
double At(std::span<const double> x, double bin) {
    const double f = std::floor(bin);
    const auto k = static_cast<std::size_t>(f);
    const double t = bin - f;
    return x[k] + t * (x[k + 1] - x[k]);
}

// The pulse's spectrum at the offsets PeriodMismatch looks at: 1.5 Hz to a
// baud less 1.5 Hz above the centre (up) and a baud below each (down).
struct PeriodTable {
    std::vector<double> offsets; // bins
    std::vector<double> up;
    std::vector<double> down;
    double baudBins = 0.0;
};

PeriodTable MakePeriodTable(double binHz) {
    PeriodTable t;
    t.baudBins = kBaud / binHz;
    for (double off = 1.5 / binHz; off < t.baudBins - 1.5 / binHz; off += 1.0) {
        t.offsets.push_back(off);
        t.up.push_back(PulsePower(off / t.baudBins));
        t.down.push_back(PulsePower(off / t.baudBins - 1.0));
    }
    return t;
}

// How far the spectrum about centre (in bins) is from a signal's. The
// spectrum is the pulse's spectrum times the data's, and the data's repeats
// every baud whatever the data; so at a true centre the spectrum at x and at
// x - baud stand in the ratio of the pulse's spectrum there. Unlike plain
// symmetry this holds for QPSK text too, whose spectrum leans to one side.
double PeriodMismatch(std::span<const double> x, double centre, const PeriodTable& t) {
    double miss = 0.0;
    double scale = 0.0;
    for (std::size_t i = 0; i < t.offsets.size(); ++i) {
        const double up = std::max(0.0, At(x, centre + t.offsets[i]));
        const double down = std::max(0.0, At(x, centre + t.offsets[i] - t.baudBins));
        const double a = up * t.down[i];
        const double b = down * t.up[i];
        miss += (a - b) * (a - b);
        scale += (a + b) * (a + b);
    }
    return scale > 0.0 ? miss / scale : 1.0;
}

} // namespace

std::vector<double> NoiseFloor(std::span<const double> power, double binHz) {
    const std::size_t nb = power.size();
    std::vector<double> floor(nb, 0.0);
    if (nb < 3) return floor;
    const auto step = static_cast<std::size_t>(std::max(1.0, std::round(40.0 / binHz)));
    const auto half = static_cast<std::size_t>(std::max(4.0, std::round(250.0 / binHz)));

    std::vector<std::size_t> grid;
    for (std::size_t g = 0; g < nb; g += step)
        grid.push_back(g);
    if (grid.back() != nb - 1) grid.push_back(nb - 1);

    // The bins of each grid point's stretch, kept sorted by power as the
    // stretch slides along the band: both of its ends only move up, so each
    // step drops the bins that fell off the low end and merges in those that
    // came in at the high end, instead of selecting afresh among all of them.
    struct Bin {
        double value;
        std::size_t bin;
    };
    const auto byValue = [](const Bin& x, const Bin& y) { return x.value < y.value; };
    std::vector<Bin> window;
    std::vector<Bin> incoming;
    std::vector<Bin> merged;
    std::size_t added = 1; // bins below this have been in a stretch (bin 0, DC, never)
    // Sum of the values below limit: the sorted stretch's first bins, added
    // in four interleaved parts.
    const auto below = [&window](double limit, std::size_t& count) {
        const auto end = std::lower_bound(window.begin(), window.end(), limit,
                                          [](const Bin& b, double v) { return b.value < v; });
        count = static_cast<std::size_t>(end - window.begin());
        double part[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4)
            for (std::size_t j = 0; j < 4; ++j)
                part[j] += window[k + j].value;
        for (; k < count; ++k)
            part[0] += window[k].value;
        return (part[0] + part[1]) + (part[2] + part[3]);
    };

    std::vector<double> estimate(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::size_t g = grid[i];
        const std::size_t lo = g > half + 1 ? g - half : 1; // bin 0 (DC) left out
        const std::size_t hi = std::min(nb - 1, g + half);
        std::erase_if(window, [lo](const Bin& bin) { return bin.bin < lo; });
        incoming.clear();
        for (std::size_t k = std::max(added, lo); k <= hi; ++k)
            incoming.push_back({power[k], k});
        added = std::max(added, hi + 1);
        std::sort(incoming.begin(), incoming.end(), byValue);
        merged.resize(window.size() + incoming.size());
        std::merge(window.begin(), window.end(), incoming.begin(), incoming.end(), merged.begin(),
                   byValue);
        window.swap(merged);

        // A low quantile to start from: in a crowded stretch of band more
        // than half the bins can hold signal.
        double est = window[window.size() / 5].value;
        // Noise bins of an averaged spectrum stay well within twice their
        // mean; what lies above is signal.
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t count = 0;
            const double sum = below(2.0 * est, count);
            if (count >= 8) est = sum / static_cast<double>(count);
        }
        estimate[i] = est;
    }
    for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
        const std::size_t a = grid[i];
        const std::size_t b = grid[i + 1];
        for (std::size_t k = a; k <= b; ++k) {
            const double t = static_cast<double>(k - a) / static_cast<double>(b - a);
            floor[k] = estimate[i] + t * (estimate[i + 1] - estimate[i]);
        }
    }
    return floor;
}

namespace {

// The signals in power over the given noise floor, lowest frequency first.
std::vector<FoundSignal> Analyse(std::span<const double> power, double binHz,
                                 const FinderOptions& options, std::span<const double> noise) {
    const auto nb = static_cast<std::ptrdiff_t>(power.size());
    const auto J = static_cast<std::ptrdiff_t>(std::lround(kBaud / binHz));
    const std::ptrdiff_t reach = J + 2; // bins either side a signal's power is summed over
    // Mirrored pairs reach this far: far enough for the idle's lines, short of
    // the edges where a strong neighbour's skirt lies.
    const auto mirrorReach = static_cast<std::ptrdiff_t>(std::lround(kMirrorHz / binHz));

    // Power over the noise, in units of the noise: 0 where there is only noise.
    std::vector<double> excess(power.size());
    const double tiny = 1e-30;
    for (std::size_t k = 0; k < power.size(); ++k)
        excess[k] = power[k] / std::max(noise[k], tiny) - 1.0;
    const std::span<const double> x(excess);

    const double nyquist = static_cast<double>(nb - 1) * binHz;
    const double maxHz = options.maxFrequencyHz > 0.0 ? options.maxFrequencyHz : nyquist - 100.0;
    const auto kMin =
        std::max(reach + 1, static_cast<std::ptrdiff_t>(std::ceil(options.minFrequencyHz / binHz)));
    const auto kMax =
        std::min(nb - reach - 2, static_cast<std::ptrdiff_t>(std::floor(maxHz / binHz)));
    if (kMax <= kMin) return {};

    // Mirror score at every half bin h (centre h / 2 bins).
    auto mirror = [&](std::ptrdiff_t h, bool positiveOnly, double* total) {
        double sum = 0.0;
        double all = 0.0;
        const std::ptrdiff_t c = h / 2;
        for (std::ptrdiff_t j = 0; j < mirrorReach; ++j) {
            // Even h: pairs c +- (j + 1); odd h: pairs c + 1 + j and c - j.
            const std::ptrdiff_t up = h % 2 == 0 ? c + j + 1 : c + 1 + j;
            const std::ptrdiff_t down = h % 2 == 0 ? c - j - 1 : c - j;
            double a = Excess(x, up);
            double b = Excess(x, down);
            if (positiveOnly) {
                a = std::max(a, 0.0);
                b = std::max(b, 0.0);
            }
            sum += std::min(a, b);
            all += 0.5 * (a + b);
        }
        if (total) *total = all;
        return sum;
    };
    const std::ptrdiff_t hMin = 2 * kMin;
    const std::ptrdiff_t hMax = 2 * kMax;
    std::vector<double> score(static_cast<std::size_t>(hMax - hMin + 3));
    auto at = [&](std::ptrdiff_t h) -> double& {
        return score[static_cast<std::size_t>(h - hMin + 1)];
    };
    for (std::ptrdiff_t h = hMin - 1; h <= hMax + 1; ++h)
        at(h) = mirror(h, false, nullptr);

    const PeriodTable period = MakePeriodTable(binHz);
    struct Candidate {
        FoundSignal signal;
        double score;
    };
    std::vector<Candidate> candidates;
    for (std::ptrdiff_t h = hMin; h <= hMax; ++h) {
        const double s = at(h);
        if (!(s > 0.0) || !(s > at(h - 1)) || !(s >= at(h + 1))) continue;

        // Symmetry of the power that is there.
        double total = 0.0;
        const double mirrored = mirror(h, true, &total);
        if (!(total > 0.0) || mirrored < kMinSymmetry * total) continue;

        // Centre between half bins from a parabola through the scores.
        const double l = at(h - 1);
        const double r = at(h + 1);
        const double curve = l - 2.0 * s + r;
        const double d = curve < 0.0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
        const double centre = (static_cast<double>(h) + d) / 2.0; // bins
        const auto k0 = static_cast<std::ptrdiff_t>(std::lround(centre));
        double power_ = 0.0;
        double noiseSum = 0.0;
        double inCentre = 0.0;
        double sumX = 0.0;
        double moment = 0.0;
        for (std::ptrdiff_t k = k0 - reach; k <= k0 + reach; ++k) {
            const auto ku = static_cast<std::size_t>(k);
            const double e = x[ku];
            power_ += e * noise[ku];
            noiseSum += noise[ku];
            const double off = (static_cast<double>(k) - centre) * binHz;
            if (std::fabs(off) <= kCentreHz) inCentre += e;
            const double ep = std::max(e, 0.0);
            sumX += ep;
            moment += ep * off * off;
        }
        if (!(power_ > 0.0) || !(sumX > 0.0)) continue;
        const double noisePerBin = noiseSum / static_cast<double>(2 * reach + 1);
        const double snr = power_ / (noisePerBin * kSnrBandwidthHz / binHz);
        const double snrDb = 10.0 * std::log10(snr);
        if (snrDb < options.minSnrDb) continue;
        if (inCentre > kMaxCentreFraction * sumX) continue;
        const double spread = std::sqrt(moment / sumX);
        if (spread < kMinSpreadHz || spread > kMaxSpreadHz) continue;

        FoundSignal found;
        found.frequencyHz = centre * binHz;
        found.levelDb = 10.0 * std::log10(power_ / 0.5);
        found.snrDb = snrDb;
        candidates.push_back({found, s});
    }

    // The most symmetric first; any candidate within a baud of one kept is
    // the same signal seen off centre (or a sideband of it).
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<FoundSignal> kept;
    for (const Candidate& c : candidates) {
        const bool near = std::any_of(kept.begin(), kept.end(), [&](const FoundSignal& k) {
            return std::fabs(k.frequencyHz - c.signal.frequencyHz) < kSuppressHz;
        });
        if (!near) kept.push_back(c.signal);
    }
    if (options.mode == SignalMode::Qpsk) {
        // Refine where the spectrum repeats as a signal's does: a coarse
        // search, then a fine one about its best.
        const auto search = [&](double from, double halfWidthHz, double stepHz) {
            double bestCentre = from;
            double best = PeriodMismatch(x, from, period);
            for (double delta = -halfWidthHz; delta <= halfWidthHz + 1e-9; delta += stepHz) {
                const double c = from + delta / binHz;
                const double m = PeriodMismatch(x, c, period);
                if (m < best) {
                    best = m;
                    bestCentre = c;
                }
            }
            return bestCentre;
        };
        for (FoundSignal& k : kept) {
            const double refined =
                search(search(k.frequencyHz / binHz, kRefineHz, 0.25), 0.25, 0.05);
            k.frequencyHz = refined * binHz;
        }
    }
    std::sort(kept.begin(), kept.end(), [](const FoundSignal& a, const FoundSignal& b) {
        return a.frequencyHz < b.frequencyHz;
    });
    return kept;
}

} // namespace

std::vector<FoundSignal> FindSignals(std::span<const double> power, double binHz,
                                     const FinderOptions& options, std::vector<double>* noiseOut) {
    if (!(binHz > 0.0)) throw std::invalid_argument("bin width must be positive");
    const auto reach = std::lround(kBaud / binHz) + 2;
    if (static_cast<long>(power.size()) < 4 * reach) return {};

    std::vector<double> noise = NoiseFloor(power, binHz);
    // On clean input (a recording made without a receiver, noise far below
    // the signal) the skirts, key clicks and spurs of a strong signal stand
    // well above the floor and look like weak signals. What lies more than
    // the band's dynamic range below the strongest power in a signal's width
    // is taken for them: the floor is raised to there, as if the noise stood
    // that far below it.
    const auto width = static_cast<std::size_t>(2 * reach + 1);
    double sum = 0.0;
    double strongest = 0.0;
    for (std::size_t k = 1; k < power.size(); ++k) { // bin 0 (DC) left out
        sum += power[k];
        if (k > width) sum -= power[k - width];
        strongest = std::max(strongest, sum);
    }
    const double perBin =
        strongest * std::pow(10.0, -kDynamicRangeDb / 10.0) * binHz / kSnrBandwidthHz;
    for (double& n : noise)
        n = std::max(n, perBin);
    std::vector<FoundSignal> found = Analyse(power, binHz, options, noise);
    if (noiseOut) *noiseOut = std::move(noise);
    return found;
}

SignalFinder::SignalFinder(std::size_t bins, double binHz, double hopSeconds, FinderOptions options)
    : bins_(bins), binHz_(binHz), options_(options) {
    if (bins < 2 || !(binHz > 0.0) || !(hopSeconds > 0.0) || !(options.windowSeconds > 0.0))
        throw std::invalid_argument("signal finder: bad spectrum geometry or window");
    depth_ =
        static_cast<std::size_t>(std::max(1.0, std::round(options.windowSeconds / hopSeconds)));
    history_.assign(depth_ * bins_, 0.0f);
}

void SignalFinder::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    next_ = 0;
    held_ = 0;
    noise_.clear();
}

void SignalFinder::AddSpectrum(std::span<const float> power) {
    if (power.size() != bins_) throw std::invalid_argument("signal finder: spectrum size differs");
    std::copy(power.begin(), power.end(),
              history_.begin() + static_cast<std::ptrdiff_t>(next_ * bins_));
    next_ = (next_ + 1) % depth_;
    held_ = std::min(held_ + 1, depth_);
}

std::vector<FoundSignal> SignalFinder::Find() {
    if (held_ == 0 || 2 * held_ < depth_) return {};
    std::vector<double> average(bins_, 0.0);
    for (std::size_t s = 0; s < held_; ++s) {
        const float* row = history_.data() + s * bins_;
        for (std::size_t k = 0; k < bins_; ++k)
            average[k] += row[k];
    }
    for (double& v : average)
        v /= static_cast<double>(held_);
    return FindSignals(average, binHz_, options_, &noise_);
}

} // namespace vorka::band
