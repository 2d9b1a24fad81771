// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tx/tx_level.h"

#include <cmath>

namespace vorka {

double ClampTxLevel(double levelDb) {
    if (std::isnan(levelDb)) return 0.0;
    if (levelDb < kTxLevelMinDb) return kTxLevelMinDb;
    if (levelDb > kTxLevelMaxDb) return kTxLevelMaxDb;
    return levelDb;
}

void ApplyTxLevel(int16_t* samples, std::size_t count, double levelDb) {
    const double db = ClampTxLevel(levelDb);
    if (db == 0.0) return; // full scale: the block stays bit for bit as rendered
    const double gain = std::pow(10.0, db / 20.0);
    for (std::size_t i = 0; i < count; ++i) {
        // |x * gain| < 32768 since gain < 1, so the result fits.
        samples[i] = static_cast<int16_t>(std::lround(static_cast<double>(samples[i]) * gain));
    }
}

} // namespace vorka
