#include "compressor/block_settings.h"

#include <algorithm>
#include <cmath>

#include "compressor/parameter_table.h"
#include "framework/parameter_info.h"

namespace tarn {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDcBlockerOmega = 50.265484f;  // 2 pi x 8 Hz
constexpr float kMinTimeMs = 1.0f;
constexpr float kMaxTimeMs = 5000.0f;

// Side-chain high-pass corners in Hz, one per choice of the side-chain
// filter; choice 0 switches the filter off and its entry is never read.
constexpr float kSidechainCornerHz[kSidechainHpfChoices] = {0.0f,   100.0f, 250.0f,
                                                            400.0f, 500.0f, 600.0f};

static_assert(kStereoChoices == static_cast<int32_t>(StereoMode::MidSide) + 1,
              "one stereo position per StereoMode");

// The largest pole below 1. A pole of 1 would turn the DC blocker into a
// plain difference-and-sum that no longer removes DC.
constexpr float kMaxDcPole = 0x1.fffffep-1f;

// One-pole coefficient for a time constant in ms, limited to 1..5000 ms.
// A NaN time reads as the shortest.
float onePoleCoeff(float timeMs, float rateHz) {
    const float seconds =
        !(timeMs >= kMinTimeMs) ? kMinTimeMs * 0.001f : std::min(timeMs, kMaxTimeMs) * 0.001f;
    return 1.0f - std::exp(-1.0f / (rateHz * seconds));
}

}  // namespace

float thresholdDbOf(float thresholdPlain) {
    return std::fma(-1.75f, thresholdPlain, -2.0f);
}

BlockSettings computeBlockSettings(const BlockControls& controls, float workingRate) {
    // Every coefficient below is a stable pole for any positive rate: tiny
    // rates drive the one-poles to 1 and the high-pass to 0, huge ones the
    // one-poles to 0 and the high-pass to 1. A rate that is not positive
    // (or NaN) is taken as that lower limit instead of producing NaN or a
    // pole outside the unit circle.
    const float rateHz = workingRate > 0.0f ? workingRate : 0.0f;

    BlockSettings settings{};
    settings.thresholdDb = thresholdDbOf(controls.thresholdPlain);
    settings.releaseCoeff = onePoleCoeff(controls.releaseSeconds * 1000.0f, rateHz);
    settings.attackCoeff = onePoleCoeff(controls.attackMs, rateHz);

    // The raw pole leaves 0..1 only below about 25 Hz (negative) and above
    // about 1.7 GHz (rounds to 1); no supported rate reaches either limit.
    const float dcPole = 1.0f - kDcBlockerOmega / rateHz;
    settings.dcCoeff = std::min(std::max(dcPole, 0.0f), kMaxDcPole);

    settings.stereoMode =
        static_cast<StereoMode>(zor::choiceIndex(controls.stereoNormalized, kStereoChoices));

    // choiceIndex limits the index to 0..5, so the top of the range (6)
    // selects the last corner, as does choice 5.
    const int32_t corner = zor::choiceIndex(controls.sidechainNormalized, kSidechainHpfChoices);
    settings.hpfOn = corner > 0;
    settings.hpfCoeff = 1.0f;
    if (settings.hpfOn) {
        const float rc = 1.0f / (kSidechainCornerHz[corner] * kTwoPi);
        settings.hpfCoeff = rc / (1.0f / rateHz + rc);
    }
    return settings;
}

}  // namespace tarn
