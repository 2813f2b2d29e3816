#include "window/gr_meter.h"

#include <algorithm>
#include <cmath>

namespace tarnui {

bool GrMeter::update(float reductionDb) {
    if (std::isnan(reductionDb)) return false;
    const float shown = std::min(std::max(reductionDb, 0.0f), kRangeDb);
    if (shown == reductionDb_) return false;
    reductionDb_ = shown;
    return true;
}

double GrMeter::fractionOf(float reductionDb) {
    if (!(reductionDb > 0.0f)) return 0.0;
    return std::min(static_cast<double>(reductionDb) / kRangeDb, 1.0);
}

const std::vector<float>& GrMeter::marksDb() {
    static const std::vector<float> marks = {0.0f, 3.0f, 6.0f, 10.0f, 15.0f, 20.0f, 25.0f, 30.0f};
    return marks;
}

}  // namespace tarnui
