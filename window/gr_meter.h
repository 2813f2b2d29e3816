// GrMeter: the window's gain-reduction meter. It shows what the plug-in
// reports on its grmeter port and nothing else: no smoothing of its own and
// no hold, so it moves as the plug-in's meter moves and stands still when
// the plug-in holds the port (Broken Mtr on). The bar runs from 0 dB at the
// top to 30 dB at the bottom, evenly spaced in dB. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "compressor/meter_range.h"

namespace tarnui {

class GrMeter {
public:
    static constexpr float kRangeDb = tarn::kMaxGainReductionDb;

    // A reading from the port; returns whether the shown value changed.
    bool update(float reductionDb);
    float reductionDb() const { return reductionDb_; }
    // How far down the bar reaches, 0..1.
    double fraction() const { return fractionOf(reductionDb_); }
    static double fractionOf(float reductionDb);
    // The reading as the window prints it: "-4.5 dB", and "0.0 dB" (never
    // "-0.0 dB") for a reduction that rounds to nothing.
    static std::string readingText(float reductionDb);
    // The dB marks of the scale.
    static const std::vector<float>& marksDb();

private:
    float reductionDb_ = 0.0f;
};

}  // namespace tarnui
