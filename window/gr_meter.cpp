/*
 * Holds the last reading clamped to the scale and converts reductions to a bar fraction or text.
 */
#include "window/gr_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnui {
namespace {

// At file scope, not a function's static: see kControlOrder in layout.cpp.
const std::vector<float> kMarksDb = {0.0f, 3.0f, 6.0f, 10.0f, 15.0f, 20.0f, 25.0f, 30.0f};

}  // namespace

bool GrMeter::update(float reductionDb) {
    // NaN would pass through the clamp and, unequal even to itself, count as a change every time.
    if (std::isnan(reductionDb)) return false;
    const float shown = std::min(std::max(reductionDb, 0.0f), kRangeDb);
    if (shown == reductionDb_) return false;
    reductionDb_ = shown;
    return true;
}

double GrMeter::fractionOf(float reductionDb) {
    // Negated so that NaN also gives 0.
    if (!(reductionDb > 0.0f)) return 0.0;
    return std::min(static_cast<double>(reductionDb) / kRangeDb, 1.0);
}

std::string GrMeter::readingText(float reductionDb) {
    char text[16];
    // Rounded before the test, so 0.04 becomes 0 and prints without a minus sign.
    const double shown = std::round(static_cast<double>(reductionDb) * 10.0) / 10.0;
    if (!(shown > 0.0)) return "0.0 dB";
    std::snprintf(text, sizeof text, "-%.1f dB", shown);
    return text;
}

const std::vector<float>& GrMeter::marksDb() {
    return kMarksDb;
}

}  // namespace tarnui
