#include "window/curve_solver.h"

#include <algorithm>
#include <cmath>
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
    &tarn::ChannelState::envelope,   &tarn::ChannelState::gain,
    &tarn::ChannelState::satPrevOut, &tarn::ChannelState::dcPrevOut,
    &tarn::ChannelState::hpfPrevIn,  &tarn::ChannelState::hpfPrevOut,
};
constexpr int kSlowCount = static_cast<int>(sizeof kSlowFields / sizeof kSlowFields[0]);
constexpr int kEnvelopeField = 0;

// Periods run one by one after a jump before the next: the first lets the
// fast states (the glide, the saturator's last sample) catch up with the
// slow ones moved by the jump, the other two give the changes the next
// jump's ratios come from. A new step runs more, for the detector's attack.
constexpr int32_t kPeriodsAfterJump = 3;
constexpr int32_t kPeriodsAfterStep = 6;
// The most periods one jump covers: the geometric series is exact only for
// one mode decaying alone, and the ratios drift as the levels do.
constexpr int32_t kMaxJumpPeriods = 40;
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

// The changes of the `count` periods after the last one of a series whose
// change per period shrinks by `ratio`: their sum up to each period, r + r²
// + ..., is what the last change is multiplied by.
double seriesSum(double ratio, int32_t count) {
    double power = 1.0;
    double sum = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        power *= ratio;
        sum += power;
    }
    return sum;
}

}  // namespace

struct CurveSolver::Engine {
    zor::StaticCurveSettings settings;
    tarn::CompressorCore core;
    tarn::HalfbandFilter upsampler;
    tarn::HalfbandFilter downsampler;
    tarn::BlockSettings block{};
    float inputGain = 1.0f;
    float outputGain = 1.0f;
    float mix = 1.0f;
    float power = 1.0f;
    bool oversampled = false;
    int32_t hostPeriod = 48;
    int32_t corePeriod = 48;
    int32_t settlePeriods = 0;
    int32_t stepPeriods = 0;

    std::vector<double> unitTone;  // one period of the tone at 0 dBFS
    std::vector<float> dry;        // one period of the tone as the plug-in hears it
    std::vector<float> coreIn;     // one period of what the core hears
    std::vector<float> wet;        // the core's output over the last period
    std::vector<float> wetHost;    // the same at the host rate, oversampled

    // The step in progress.
    double levelDb = 0.0;
    int32_t period = 0;  // periods of the step done
    int32_t runSinceJump = 0;
    int32_t runNeeded = kPeriodsAfterStep;
    // The slow states and the output power at the last three period ends,
    // oldest first.
    double slow[3][kSlowCount] = {};
    double periodPower[3] = {};
    double sumPower = 0.0;

    explicit Engine(const std::vector<float>& plainValues);
    void startStep();
    // Runs one period, then jumps when the slow states allow it. Returns
    // whether the step is complete.
    bool runPeriod();
    double outputPower();
    void jump();
};

CurveSolver::Engine::Engine(const std::vector<float>& plainValues) {
    // The plug-in itself makes the block settings and the controls from
    // the parameters, set up as the measurement's fresh instance is.
    auto plugin = std::make_unique<tarn::PluginTarnComp>();
    plugin->sampleRate = settings.sampleRate;
    plugin->blockSize = settings.blockFrames;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        if (shapesCurve(static_cast<int>(p))) {
            plugin->setParameterPlain(static_cast<int32_t>(p), plainValues[p]);
        }
    }
    plugin->activate();
    core = plugin->cores[plugin->activeCore];
    oversampled = core.oversample != 0;
    block = plugin->blockSettingsFrom(plugin->readParameters(), core.oversample);
    // Reset leaves the smoothed controls at their targets, where they stay.
    outputGain = plugin->smoothed[tarn::kOutputGainLane];
    inputGain = plugin->smoothed[tarn::kInputGainLane];
    mix = plugin->smoothed[tarn::kMixLane];
    power = plugin->smoothed[tarn::kPowerLane];
    upsampler.copyTaps(core.upsampler[0]);
    downsampler.copyTaps(core.downsampler[0]);

    hostPeriod = static_cast<int32_t>(std::lround(settings.sampleRate / settings.toneHz));
    corePeriod = oversampled ? 2 * hostPeriod : hostPeriod;
    const auto settleFrames = static_cast<int64_t>(settings.settleSeconds * settings.sampleRate);
    const auto measureFrames = static_cast<int64_t>(settings.measureSeconds * settings.sampleRate);
    settlePeriods = static_cast<int32_t>(settleFrames / hostPeriod);
    stepPeriods = static_cast<int32_t>((settleFrames + measureFrames) / hostPeriod);
    for (int32_t n = 0; n < hostPeriod; ++n) {
        unitTone.push_back(std::sin(kTwoPi * n / hostPeriod));
    }
    dry.resize(static_cast<size_t>(hostPeriod));
    wetHost.resize(static_cast<size_t>(hostPeriod));
    coreIn.resize(static_cast<size_t>(corePeriod));
    wet.resize(static_cast<size_t>(corePeriod));
    levelDb = settings.lowestDb;
    startStep();
}

void CurveSolver::Engine::startStep() {
    const double amplitude = zor::toneAmplitude(levelDb);
    for (int32_t n = 0; n < hostPeriod; ++n) {
        dry[static_cast<size_t>(n)] = static_cast<float>(amplitude * unitTone[static_cast<size_t>(n)]);
    }
    // Input gain as the plug-in applies it; the mid/side encoder gives the
    // mid channel the same samples (both inputs are equal) and the side
    // channel silence.
    std::vector<float>& hostIn = wetHost;  // free until the step is measured
    for (int32_t n = 0; n < hostPeriod; ++n) {
        hostIn[static_cast<size_t>(n)] = dry[static_cast<size_t>(n)] * inputGain;
    }
    if (oversampled) {
        // The interpolator's output for a steady tone, once its history
        // holds the tone.
        upsampler.resetHistory();
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t n = 0; n < hostPeriod; ++n) {
                upsampler.upsample(hostIn[static_cast<size_t>(n)], coreIn[2 * static_cast<size_t>(n)],
                                   coreIn[2 * static_cast<size_t>(n) + 1]);
            }
        }
    } else {
        coreIn = hostIn;
    }
    period = 0;
    runSinceJump = 0;
    runNeeded = kPeriodsAfterStep;
    sumPower = 0.0;
}

double CurveSolver::Engine::outputPower() {
    const float* heard = wet.data();
    int32_t offset = 0;
    if (oversampled) {
        // The decimator's output once its history holds the period; it and
        // the interpolator delay by the 31 host frames the dry path does.
        downsampler.resetHistory();
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t n = 0; n < hostPeriod; ++n) {
                wetHost[static_cast<size_t>(n)] = downsampler.downsample(
                    wet[2 * static_cast<size_t>(n)], wet[2 * static_cast<size_t>(n) + 1]);
            }
        }
        heard = wetHost.data();
        offset = hostPeriod - tarn::kCoreLatencyFrames % hostPeriod;
    }
    double sum = 0.0;
    for (int32_t n = 0; n < hostPeriod; ++n) {
        // The plug-in's mix, volume and power, in its own order.
        const float d = dry[static_cast<size_t>((n + offset) % hostPeriod)];
        const float withGain = d * inputGain;
        const float mixed = std::fma(mix, heard[n] - withGain, withGain);
        const float y = std::fma(power, mixed * outputGain - d, d);
        sum += static_cast<double>(y) * y;
    }
    return sum / hostPeriod;
}

bool CurveSolver::Engine::runPeriod() {
    tarn::ChannelState& state = core.channel[0];
    float side = 0.0f;
    for (int32_t j = 0; j < corePeriod; ++j) {
        core.compressFrame(coreIn[static_cast<size_t>(j)], 0.0f, block, nullptr,
                           wet[static_cast<size_t>(j)], side);
    }
    ++period;
    ++runSinceJump;
    for (int i = 0; i < 2; ++i) {
        std::copy(std::begin(slow[i + 1]), std::end(slow[i + 1]), std::begin(slow[i]));
        periodPower[i] = periodPower[i + 1];
    }
    for (int f = 0; f < kSlowCount; ++f) slow[2][f] = state.*kSlowFields[f];
    // The output is measured from the settling's last periods on, which the
    // first jump of the measured part looks back on.
    if (period > settlePeriods - kPeriodsAfterJump) {
        periodPower[2] = outputPower();
        if (period > settlePeriods) sumPower += periodPower[2];
    }
    if (runSinceJump >= runNeeded) jump();
    return period >= stepPeriods;
}

void CurveSolver::Engine::jump() {
    // The jump ends where the measured part starts, with the periods run
    // after it before that start, or at the step's end.
    const int32_t end = period < settlePeriods ? settlePeriods - kPeriodsAfterJump : stepPeriods;
    const int32_t count = std::min(kMaxJumpPeriods, end - period);
    if (count <= 0) return;
    auto trendOf = [&](int f) {
        return Trend{slow[2][f], slow[2][f] - slow[1][f], slow[1][f] - slow[0][f]};
    };
    double ratio = 0.0;
    // The envelope drives the rest; while its course is not a simple one
    // (the attack after a new step), the periods run one by one.
    if (courseOf(trendOf(kEnvelopeField), ratio) == Course::Unknown) return;
    tarn::ChannelState& state = core.channel[0];
    for (int f = 0; f < kSlowCount; ++f) {
        const Trend trend = trendOf(f);
        if (courseOf(trend, ratio) != Course::Geometric) continue;
        state.*kSlowFields[f] = static_cast<float>(trend.last + trend.change * seriesSum(ratio, count));
    }
    if (period >= settlePeriods) {
        // The jumped periods' power, along the same kind of series.
        const Trend trend{periodPower[2], periodPower[2] - periodPower[1],
                          periodPower[1] - periodPower[0]};
        double jumped = trend.last * count;
        if (courseOf(trend, ratio) == Course::Geometric) {
            double ratioPower = 1.0;
            double partial = 0.0;
            for (int32_t k = 0; k < count; ++k) {
                ratioPower *= ratio;
                partial += ratioPower;
                jumped += trend.change * partial;
            }
        }
        sumPower += jumped;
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
        maxFrames -= e.corePeriod;
        framesRun_ += e.corePeriod;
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
