#include "window/curve_solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "compressor/compressor_core.h"
#include "compressor/plugin_tarncomp.h"
#include "window/curve_model.h"

namespace tarnui {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The channel state that carries over from one period to the next and
// moves slowly; the gain's glide step is made again by the gain computer.
constexpr float tarn::ChannelState::*kSlowFields[] = {
    &tarn::ChannelState::envelope,  &tarn::ChannelState::gain,      &tarn::ChannelState::satPrevOut,
    &tarn::ChannelState::dcPrevOut, &tarn::ChannelState::hpfPrevIn, &tarn::ChannelState::hpfPrevOut,
};
constexpr int kSlowCount = static_cast<int>(sizeof kSlowFields / sizeof kSlowFields[0]);
constexpr int kEnvelopeField = 0;

// Periods run one by one after a jump before the next: the first lets the
// fast states (the glide, the saturator's last sample) catch up with the
// slow ones moved by the jump, the other two give the changes the next
// jump's ratios come from. A new step runs more, for the detector's attack.
constexpr int32_t kPeriodsAfterJump = 3;
constexpr int32_t kPeriodsAfterStep = 4;
// The most periods one jump covers: the geometric series is exact only for
// one mode decaying alone, and the ratios drift as the states move (with
// the side-chain filter on, 250 periods already miss by 0.2 dB).
constexpr int32_t kMaxJumpPeriods = 120;
// A state whose change per period is this small against its value has
// settled: it stays where it is over a jump.
constexpr double kSettledChange = 1e-7;

// The change over one period, and the one before it.
struct Trend {
    double last;
    double change;    // last - previous
    double previous;  // previous - the one before
};

enum class Course { Settled, Geometric, Unknown };

Course courseOf(const Trend& trend, double& ratio) {
    if (std::fabs(trend.change) <= kSettledChange * std::fabs(trend.last) + 1e-30) {
        return Course::Settled;
    }
    ratio = trend.change / trend.previous;
    if (trend.previous != 0.0 && ratio > 0.0 && ratio < 1.0) return Course::Geometric;
    return Course::Unknown;
}

// r^count by squaring (the C library's pow would raise the window's
// C library version).
double powerOf(double ratio, int32_t count) {
    double result = 1.0;
    for (; count > 0; count >>= 1, ratio *= ratio) {
        if ((count & 1) != 0) result *= ratio;
    }
    return result;
}

// For a series whose change per period shrinks by `ratio` (0 < ratio < 1):
// the sum of the next `count` changes, r + r² + ... + r^count times the
// last one, ...
double seriesSum(double ratio, int32_t count) {
    return ratio * (1.0 - powerOf(ratio, count)) / (1.0 - ratio);
}

// ... and, over those `count` periods, the sum of how far each has moved
// from the last value, as a multiple of the last change.
double seriesTotal(double ratio, int32_t count) {
    return ratio / (1.0 - ratio) * (count - seriesSum(ratio, count));
}

}  // namespace

struct CurveSolver::Engine {
    zor::StaticCurveSettings settings;
    std::unique_ptr<tarn::PluginTarnComp> plugin;
    int32_t hostPeriod = 48;
    int32_t settlePeriods = 0;
    int32_t stepPeriods = 0;

    std::vector<double> unitTone;  // one period of the tone at 0 dBFS
    std::vector<float> tone;       // one period of the step's tone
    std::vector<float> output[2];
    float* inputs[2] = {};
    float* outputs[2] = {};

    // The step in progress.
    double levelDb = 0.0;
    int32_t period = 0;  // periods of the step done
    int32_t runSinceJump = 0;
    int32_t runNeeded = kPeriodsAfterStep;
    // The slow states of both channels and the output power at the last
    // three period ends, oldest first.
    double slow[3][2][kSlowCount] = {};
    double periodPower[3] = {};
    double sumPower = 0.0;

    explicit Engine(const std::vector<float>& plainValues);
    void startStep();
    // Runs one period, then jumps when the slow states allow it. Returns
    // whether the step is complete.
    bool runPeriod();
    void jump();
    tarn::CompressorCore& core() { return plugin->cores[plugin->activeCore]; }
};

CurveSolver::Engine::Engine(const std::vector<float>& plainValues)
    : plugin(startedTarnComp(plainValues, settings)) {
    hostPeriod = static_cast<int32_t>(std::lround(settings.sampleRate / settings.toneHz));
    const auto settleFrames = static_cast<int64_t>(settings.settleSeconds * settings.sampleRate);
    const auto measureFrames = static_cast<int64_t>(settings.measureSeconds * settings.sampleRate);
    settlePeriods = static_cast<int32_t>(settleFrames / hostPeriod);
    stepPeriods = static_cast<int32_t>((settleFrames + measureFrames) / hostPeriod);
    for (int32_t n = 0; n < hostPeriod; ++n) {
        unitTone.push_back(std::sin(kTwoPi * n / hostPeriod));
    }
    tone.resize(static_cast<size_t>(hostPeriod));
    for (int c = 0; c < 2; ++c) {
        output[c].resize(static_cast<size_t>(hostPeriod));
        inputs[c] = tone.data();
        outputs[c] = output[c].data();
    }
    levelDb = settings.lowestDb;
    startStep();
}

void CurveSolver::Engine::startStep() {
    const double amplitude = zor::toneAmplitude(levelDb);
    for (int32_t n = 0; n < hostPeriod; ++n) {
        tone[static_cast<size_t>(n)] =
            static_cast<float>(amplitude * unitTone[static_cast<size_t>(n)]);
    }
    period = 0;
    runSinceJump = 0;
    runNeeded = kPeriodsAfterStep;
    sumPower = 0.0;
}

bool CurveSolver::Engine::runPeriod() {
    plugin->processAudio(inputs, outputs, hostPeriod);
    ++period;
    ++runSinceJump;
    for (int i = 0; i < 2; ++i) {
        std::memcpy(slow[i], slow[i + 1], sizeof slow[i]);
        periodPower[i] = periodPower[i + 1];
    }
    const tarn::CompressorCore& heard = core();
    for (int c = 0; c < 2; ++c) {
        for (int f = 0; f < kSlowCount; ++f) slow[2][c][f] = heard.channel[c].*kSlowFields[f];
    }
    // The output is measured from the settling's last periods on, which the
    // first jump of the measured part looks back on. It lags the cores by 31
    // frames, which a periodic state makes no difference to.
    if (period > settlePeriods - kPeriodsAfterJump) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c) {
            for (const float y : output[c]) sum += static_cast<double>(y) * y;
        }
        periodPower[2] = sum / (2 * hostPeriod);
        if (period > settlePeriods) sumPower += periodPower[2];
    }
    if (runSinceJump >= runNeeded) jump();
    return period >= stepPeriods;
}

void CurveSolver::Engine::jump() {
    // The jump ends where the measured part starts, with the periods run
    // after it before that start, or at the step's end.
    const int32_t end = period < settlePeriods ? settlePeriods - kPeriodsAfterJump : stepPeriods;
    if (end <= period) return;
    // The fewest jumps (with their periods run in between) that reach the
    // end, made equally long.
    const int32_t jumps =
        (end - period + kMaxJumpPeriods - 1) / (kMaxJumpPeriods + kPeriodsAfterJump);
    const int32_t count = jumps <= 1 ? std::min(kMaxJumpPeriods, end - period)
                                     : (end - period - (jumps - 1) * kPeriodsAfterJump) / jumps;
    auto trendOf = [&](int c, int f) {
        return Trend{slow[2][c][f], slow[2][c][f] - slow[1][c][f], slow[1][c][f] - slow[0][c][f]};
    };
    double ratio = 0.0;
    // The envelopes drive the rest; while their course is not a simple one
    // (the attack after a new step), the periods run one by one. A silent
    // channel (the side of mid/side) has settled at once.
    for (int c = 0; c < 2; ++c) {
        if (courseOf(trendOf(c, kEnvelopeField), ratio) == Course::Unknown) return;
    }
    tarn::CompressorCore& heard = core();
    for (int c = 0; c < 2; ++c) {
        for (int f = 0; f < kSlowCount; ++f) {
            const Trend trend = trendOf(c, f);
            if (courseOf(trend, ratio) != Course::Geometric) continue;
            heard.channel[c].*kSlowFields[f] =
                static_cast<float>(trend.last + trend.change * seriesSum(ratio, count));
        }
    }
    if (period >= settlePeriods) {
        // The jumped periods' power, along the same kind of series.
        const Trend trend{periodPower[2], periodPower[2] - periodPower[1],
                          periodPower[1] - periodPower[0]};
        sumPower += trend.last * count;
        if (courseOf(trend, ratio) == Course::Geometric) {
            sumPower += trend.change * seriesTotal(ratio, count);
        }
    }
    period += count;
    runSinceJump = 0;
    runNeeded = kPeriodsAfterJump;
}

CurveSolver::CurveSolver(const std::vector<float>& plainValues)
    : engine_(std::make_unique<Engine>(plainValues)) {}

CurveSolver::~CurveSolver() = default;

bool CurveSolver::done() const {
    return !(engine_->levelDb <= engine_->settings.highestDb + 1e-9);
}

bool CurveSolver::advance(int64_t maxFrames) {
    Engine& e = *engine_;
    while (!done() && maxFrames > 0) {
        const bool stepDone = e.runPeriod();
        const int32_t coreFrames = e.hostPeriod << e.core().oversample;
        maxFrames -= coreFrames;
        framesRun_ += coreFrames;
        if (!stepDone) continue;
        const int32_t measured = e.stepPeriods - e.settlePeriods;
        const double meanSquare = measured > 0 ? e.sumPower / measured : 0.0;
        curve_.push_back({e.levelDb, zor::levelDb(std::sqrt(2.0 * meanSquare))});
        e.levelDb += e.settings.stepDb;
        if (!done()) e.startStep();
    }
    return done();
}

std::vector<zor::CurvePoint> solveTarnCompCurve(const std::vector<float>& plainValues) {
    CurveSolver solver(plainValues);
    solver.advance(std::numeric_limits<int64_t>::max());
    return solver.points();
}

}  // namespace tarnui
