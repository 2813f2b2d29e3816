#include "tools/golden_render/test_signal.h"

#include <cstring>

namespace golden {
namespace {

// xorshift32: a fixed-seed integer generator, identical on every target.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}

    uint32_t nextBits() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    // Uniform in [-1, 1).
    float next() { return static_cast<float>(static_cast<int32_t>(nextBits())) * 4.656612873e-10f; }

    // A subnormal float of random sign and mantissa, made from its bits so it
    // does not depend on the floating-point mode of the generating thread.
    float nextDenormal() {
        const uint32_t bits = nextBits();
        const uint32_t pattern = (bits & 0x80000000u) | ((bits >> 8) & 0x007FFFFFu) | 1u;
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        return value;
    }

private:
    uint32_t state_;
};

// Recursive sine ("magic circle"): two multiply-adds per sample, stable for
// the small step sizes used here, no maths library.
class Oscillator {
public:
    explicit Oscillator(float frequencyHz)
        : step_(6.28318531f * frequencyHz / static_cast<float>(kTestSignalRateHz)) {}

    float next() {
        sine_ = sine_ + step_ * cosine_;
        cosine_ = cosine_ - step_ * sine_;
        return sine_;
    }

private:
    float step_;
    float sine_ = 0.0f;
    float cosine_ = 1.0f;
};

constexpr int64_t ms(int64_t milliseconds) {
    return milliseconds * kTestSignalRateHz / 1000;
}

}  // namespace

StereoSignal makeTestSignal(int64_t frames) {
    StereoSignal signal;
    signal.left.resize(static_cast<size_t>(frames));
    signal.right.resize(static_cast<size_t>(frames));

    Noise noiseLeft(0x2545F491u);
    Noise noiseRight(0x9E3779B9u);
    Oscillator low(110.0f);
    Oscillator midLeft(220.0f);
    Oscillator midRight(330.0f);
    Oscillator high(1760.0f);
    Oscillator side(587.0f);
    float burstLevel = 0.0f;
    float rampGain = 0.01f;

    for (int64_t frame = 0; frame < frames; ++frame) {
        const int64_t t = frame % kTestSignalPeriodFrames;
        if (t == 0) rampGain = 0.01f;
        const float lowSample = low.next();
        const float leftTone = midLeft.next();
        const float rightTone = midRight.next();
        const float highSample = high.next();
        const float sideSample = side.next();
        const float nl = noiseLeft.next();
        const float nr = noiseRight.next();
        float left = 0.0f;
        float right = 0.0f;

        if (t < ms(500)) {
            // Quiet tones, below the threshold.
            left = 0.03f * leftTone + 0.003f * nl;
            right = 0.03f * rightTone + 0.003f * nr;
        } else if (t < ms(1500)) {
            // Loud, unbalanced tones with a DC offset on the left.
            left = 0.7f * lowSample + 0.2f * highSample + 0.05f + 0.02f * nl;
            right = 0.5f * lowSample - 0.25f * highSample + 0.02f * nr;
        } else if (t < ms(2250)) {
            // Noise bursts every 125 ms, decaying, over a low tone.
            if ((t - ms(1500)) % ms(125) == 0) burstLevel = 0.9f;
            burstLevel = burstLevel * 0.9995f;
            left = burstLevel * nl + 0.1f * lowSample;
            right = burstLevel * 0.8f * nr + 0.1f * lowSample;
        } else if (t < ms(2500)) {
            // Exact silence: the release and the DC blocker run down.
            left = 0.0f;
            right = 0.0f;
        } else if (t < ms(2750)) {
            // Denormal-level input: must count as zero on every target.
            left = noiseLeft.nextDenormal();
            right = noiseRight.nextDenormal();
        } else {
            // A ramp from -40 dB to about +6 dB with strong side content.
            rampGain = rampGain * 1.0000883f;
            const float mid = 0.5f * lowSample + 0.2f * leftTone + 0.05f * nl;
            const float sideContent = 0.4f * sideSample + 0.05f * nr;
            left = rampGain * (mid + sideContent);
            right = rampGain * (mid - sideContent);
        }
        signal.left[static_cast<size_t>(frame)] = left;
        signal.right[static_cast<size_t>(frame)] = right;
    }
    return signal;
}

}  // namespace golden
