/*
 * Mixes drum and bass voices into two buffers of doubles, then scales the mix to its peak level
 * and interleaves it as floats. synthesizeDemo walks through bars and steps; the add functions
 * pass a lambda to StereoBuffer::add, which calls it once per frame in rising time. The lambdas
 * carry state from call to call (phase, filter memory), so they depend on that order. Snare and
 * hats draw from one shared Noise, so adding, dropping or reordering a hit changes the noise of
 * those after it.
 */
#include "tools/render/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatsPerMinute = 120.0;
constexpr int kBars = 4;
constexpr int kStepsPerBar = 16;  // sixteenth notes
constexpr double kTailSeconds = 0.7;

// A tiny xorshift generator: the same noise on every platform, which the
// standard library's distributions do not promise.
class Noise {
public:
    // The state is never zero, so the result lies strictly between -1 and 1: a state of 0x80000000
    // gives 0. The shifts rely on uint32_t dropping the bits that leave the top.
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    // Must not be zero, because xorshift turns zero into zero and the noise would be a constant
    // -1.
    uint32_t state_ = 0x9E3779B9u;
};

struct StereoBuffer {
    std::vector<double> left, right;
    double rate;

    explicit StereoBuffer(size_t frames, double sampleRate)
        : left(frames, 0.0), right(frames, 0.0), rate(sampleRate) {}

    // Adds a mono voice rendered by `voice(t)` for `seconds` from `start`,
    // placed with a constant-power-ish pan (0 left, 0.5 centre, 1 right).
    template <typename Voice>
    void add(double startSeconds, double seconds, double gain, double pan, Voice voice) {
        // Both casts drop a fraction of a frame, and the times must not be negative. At 48000 Hz a
        // start of 0.125 s is frame 6000.
        const size_t first = static_cast<size_t>(startSeconds * rate);
        const size_t count = static_cast<size_t>(seconds * rate);
        // The square root of 2 makes the centre neutral: at pan 0.5 cosine and sine are both
        // 0.707, so each side gets exactly the given gain. At pan 0 the left gets 1.414 times the
        // gain and the right nothing.
        const double gainLeft = gain * std::cos(pan * kPi * 0.5) * std::sqrt(2.0);
        const double gainRight = gain * std::sin(pan * kPi * 0.5) * std::sqrt(2.0);
        // A voice that would run past the end of the mix is cut there.
        for (size_t i = 0; i < count && first + i < left.size(); ++i) {
            const double sample = voice(static_cast<double>(i) / rate);
            left[first + i] += gainLeft * sample;
            right[first + i] += gainRight * sample;
        }
    }
};

void addKick(StereoBuffer& out, double start, double velocity) {
    double phase = 0.0;
    const double dt = 1.0 / out.rate;
    out.add(start, 0.6, 0.9 * velocity, 0.5, [&](double t) {
        // The pitch drops from 168 Hz towards 48 Hz. The phase is summed frame by frame because
        // sin(2 * pi * f * t) with a changing f would sweep through the wrong pitches.
        const double frequency = 48.0 + 120.0 * std::exp(-t / 0.035);
        phase += 2.0 * kPi * frequency * dt;
        // A ramp of 2 ms from silence, which avoids a click at the start.
        const double attack = std::min(1.0, t / 0.002);
        return attack * std::exp(-t / 0.22) * std::sin(phase);
    });
}

void addSnare(StereoBuffer& out, Noise& noise, double start, double velocity) {
    double lowpassed = 0.0;
    out.add(start, 0.35, 0.55 * velocity, 0.45, [&](double t) {
        const double tone = std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t / 0.06);
        const double white = noise.next();
        // A one-pole low-pass follows the noise; subtracting 60 % of it below thins out the low
        // end and leaves the rattle.
        lowpassed += 0.35 * (white - lowpassed);
        const double rattle = (white - 0.6 * lowpassed) * std::exp(-t / 0.11);
        return 0.6 * tone + 0.7 * rattle;
    });
}

void addHat(StereoBuffer& out, Noise& noise, double start, double velocity, bool open) {
    double previous = 0.0;
    // An open hat rings longer, so its length grows with its decay. Either way the envelope is
    // down to about 3 to 4 % of its start when the voice is cut.
    const double decay = open ? 0.16 : 0.035;
    out.add(start, open ? 0.5 : 0.12, 0.22 * velocity, 0.68, [&](double t) {
        const double white = noise.next();
        const double highpassed = white - previous;  // a first difference: bright
        previous = white;
        return 0.5 * highpassed * std::exp(-t / decay);
    });
}

void addBassNote(StereoBuffer& out, double start, double seconds, double frequency,
                 double velocity) {
    double phase = 0.0;
    double filtered = 0.0;
    const double dt = 1.0 / out.rate;
    // The extra 0.05 s makes room for the release, which falls in a straight line to zero after
    // `seconds`.
    out.add(start, seconds + 0.05, 0.5 * velocity, 0.5, [&](double t) {
        // Phase counts cycles, not radians; dropping the whole part keeps it from 0 up to 1, which
        // the next line maps to a saw from -1 to 1.
        phase += frequency * dt;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        // A one-pole low-pass whose corner falls after the attack: the pluck.
        const double cutoff = 180.0 + 1600.0 * std::exp(-t / 0.07);
        // The factor is derived from the corner in hertz and the frame time, so the filter sounds
        // alike at any rate and the factor stays between 0 and 1. At t = 0 the corner is 1780 Hz,
        // which gives about 0.21 at 48000 Hz.
        filtered += (1.0 - std::exp(-2.0 * kPi * cutoff * dt)) * (saw - filtered);
        const double attack = std::min(1.0, t / 0.004);
        const double release = t < seconds ? 1.0 : std::max(0.0, 1.0 - (t - seconds) / 0.05);
        return attack * release * filtered;
    });
}

// Note 69 is 440 Hz and 12 notes make an octave: note 40 gives about 82.4 Hz.
double midiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

}  // namespace

std::vector<float> synthesizeDemo(double sampleRate) {
    // A beat lasts 0.5 s and holds four steps, so a step is 0.125 s. The 64 steps take 8 s, and
    // the tail brings the total to 8.7 s.
    const double stepSeconds = 60.0 / kBeatsPerMinute / 4.0;
    const double totalSeconds = kBars * kStepsPerBar * stepSeconds + kTailSeconds;
    StereoBuffer mix(static_cast<size_t>(totalSeconds * sampleRate), sampleRate);
    Noise noise;

    // Bass line, one note per step where the pattern has one (0 = rest).
    const int bassPattern[kStepsPerBar] = {40, 0, 40, 52, 0, 40, 43, 0,
                                           45, 0, 45, 57, 0, 43, 38, 0};
    const int bassTranspose[kBars] = {0, 0, 3, -2};

    for (int bar = 0; bar < kBars; ++bar) {
        // The second half is played harder: more for the compressor to do.
        const double barVelocity = bar < 2 ? 0.5 : 1.0;
        for (int step = 0; step < kStepsPerBar; ++step) {
            const double t = (bar * kStepsPerBar + step) * stepSeconds;
            const double accent = (step % 4 == 0) ? 1.0 : 0.8;
            // A kick on each beat, and one more on step 10 of the second and fourth bars.
            if (step % 4 == 0 || (bar % 2 == 1 && step == 10)) addKick(mix, t, barVelocity);
            // Steps 4 and 12 carry the backbeat; the last three steps of the last bar add a softer
            // fill.
            if (step == 4 || step == 12 || (bar == kBars - 1 && step >= 13)) {
                addSnare(mix, noise, t, barVelocity * (step >= 13 ? 0.7 : 1.0));
            }
            if (step % 2 == 0) addHat(mix, noise, t, barVelocity * accent, step == 14);
            if (bassPattern[step] != 0) {
                const int note = bassPattern[step] + bassTranspose[bar];
                addBassNote(mix, t, stepSeconds * 0.8, midiToHz(note), barVelocity * accent);
            }
        }
    }
    // Final downbeat: kick and a held bass note ring out in the tail.
    const double end = kBars * kStepsPerBar * stepSeconds;
    addKick(mix, end, 1.0);
    // Note 40 again. With its release it lasts 0.65 s, which fits into the 0.7 s tail.
    addBassNote(mix, end, 0.6, midiToHz(28 + 12), 1.0);

    double peak = 0.0;
    for (size_t i = 0; i < mix.left.size(); ++i) {
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    }
    // -1 dBFS is a factor of about 0.891. One scale for both channels keeps the stereo balance,
    // and a silent or empty mix gets 1.0 rather than a division by zero.
    const double scale = peak > 0.0 ? std::pow(10.0, -1.0 / 20.0) / peak : 1.0;
    std::vector<float> interleaved(mix.left.size() * 2);
    for (size_t i = 0; i < mix.left.size(); ++i) {
        interleaved[2 * i] = static_cast<float>(mix.left[i] * scale);
        interleaved[2 * i + 1] = static_cast<float>(mix.right[i] * scale);
    }
    return interleaved;
}

std::unique_ptr<AudioSource> makeDemoSource() {
    return std::make_unique<MemorySource>(synthesizeDemo(kDemoSampleRate), kDemoChannels,
                                          kDemoSampleRate, "built-in demo");
}

}  // namespace render
