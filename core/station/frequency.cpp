// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/station/frequency.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/rx/rate_plan.h"

namespace vorka {

std::string WholeNumberText(double value) {
    const double r = RoundHalfEven(value);
    if (!std::isfinite(r)) return "0";
    char buf[400]; // the largest double has 309 digits
    // -0.3 rounds to negative zero, which would print as "-0".
    std::snprintf(buf, sizeof buf, "%.0f", r == 0.0 ? 0.0 : r);
    return buf;
}

} // namespace vorka
