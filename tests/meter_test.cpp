// The gain-reduction meter as the host sees it: parameter 9 written by the
// plug-in and reported with audioMasterAutomate at most once per
// meterInterval (counted in whole blocks), only on moves of 0.1 dB or more,
// held by Broken Mtr, and the announcement of every parameter after a reset.
// The ballistics and the countdown are checked on PluginTarnComp directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "host/vst_host.h"
#include "support/hosted_tarncomp.h"

namespace {

using tarn::PluginTarnComp;

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr float kReportStep = 0.1f / 30.0f;  // 0.1 dB as a normalised meter value

// A 1 kHz tone whose level follows `levelAt(seconds)` (linear amplitude).
template <typename Level>
std::vector<float> tone(size_t frames, Level levelAt) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        s[i] = static_cast<float>(levelAt(t) * std::sin(2.0 * kPi * 1000.0 * t));
    }
    return s;
}

// Rises from `fromDb` to `toDb` (dBFS) over `rampSeconds`, then stays: the
// gain reduction, and with it the meter, keeps moving for a while.
std::vector<float> rampingTone(size_t frames, double rampSeconds = 2.0, double fromDb = -34.0,
                               double toDb = 0.0) {
    return tone(frames, [=](double t) {
        const double db = fromDb + (toDb - fromDb) * std::min(t / rampSeconds, 1.0);
        return std::pow(10.0, db / 20.0);
    });
}

using Hosted = testsupport::HostedTarnComp;

Hosted openTarnComp(const std::vector<std::pair<int32_t, float>>& parameters = {}) {
    return testsupport::openTarnComp(parameters, static_cast<float>(kRate));
}

// Hands `signal` (the same on both channels) from `from` to `to` to
// process(inputs, outputs, count) in blocks of `blockFrames`.
template <typename Process>
void forEachBlock(const std::vector<float>& signal, size_t from, size_t to, int32_t blockFrames,
                  Process process) {
    std::vector<float> outL(static_cast<size_t>(blockFrames));
    std::vector<float> outR(static_cast<size_t>(blockFrames));
    for (size_t position = from; position < to;) {
        const auto count =
            static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(blockFrames), to - position));
        float* inputs[2] = {const_cast<float*>(signal.data() + position),
                            const_cast<float*>(signal.data() + position)};
        float* outputs[2] = {outL.data(), outR.data()};
        process(inputs, outputs, count);
        position += static_cast<size_t>(count);
    }
}

// Plays through the host; calls after(blockIndex) after every block.
template <typename After>
void play(testhost::Instance& instance, const std::vector<float>& signal, size_t from, size_t to,
          int32_t blockFrames, After after) {
    forEachBlock(signal, from, to, blockFrames,
                 [&](float** inputs, float** outputs, int32_t count) {
                     const int64_t block = instance.blocksProcessed();
                     instance.process(inputs, outputs, count);
                     after(block);
                 });
}

void play(testhost::Instance& instance, const std::vector<float>& signal, size_t from, size_t to,
          int32_t blockFrames) {
    play(instance, signal, from, to, blockFrames, [](int64_t) {});
}

std::vector<testhost::AutomationRecord> meterReports(const testhost::Instance& instance) {
    std::vector<testhost::AutomationRecord> reports;
    for (const auto& record : instance.automation()) {
        if (record.index == tarn::kGrMeter) reports.push_back(record);
    }
    return reports;
}

void processDirect(PluginTarnComp& plugin, const std::vector<float>& signal, size_t from, size_t to,
                   int32_t blockFrames) {
    forEachBlock(signal, from, to, blockFrames,
                 [&](float** inputs, float** outputs, int32_t count) {
                     plugin.processAudio(inputs, outputs, count);
                 });
}

TEST(Meter, ReportsComeAtMostOncePerIntervalCountedInWholeBlocks) {
    struct Case {
        int32_t blockFrames;
        int64_t minimumGap;  // ceil(1470 / blockFrames) blocks at 44.1 kHz
    };
    const Case cases[] = {{512, 3}, {2048, 1}, {1470, 1}, {1000, 2}, {64, 23}};
    const std::vector<float> signal = rampingTone(3 * 44100);
    for (const Case& c : cases) {
        SCOPED_TRACE("blocks of " + std::to_string(c.blockFrames));
        Hosted hosted = openTarnComp();
        ASSERT_TRUE(hosted.instance);
        play(*hosted.instance, signal, 0, signal.size(), c.blockFrames);

        const auto reports = meterReports(*hosted.instance);
        ASSERT_GE(reports.size(), 10u);
        EXPECT_EQ(reports.front().block, 0) << "the first block after a reset reports";
        int gapsAtMinimum = 0;
        for (size_t k = 1; k < reports.size(); ++k) {
            const int64_t gap = reports[k].block - reports[k - 1].block;
            EXPECT_GE(gap, c.minimumGap) << "report " << k;
            if (gap == c.minimumGap) ++gapsAtMinimum;
            EXPECT_GE(std::fabs(reports[k].value - reports[k - 1].value), kReportStep - 1e-6f)
                << "report " << k;
        }
        // While the meter moves fast it is reported as often as allowed.
        EXPECT_GE(gapsAtMinimum, 5);
    }
}

TEST(Meter, SmallMovesAreNotReported) {
    const size_t second = 44100;
    // One second loud, then five seconds of silence: the meter falls to 0
    // and the reports stop once it moves less than 0.1 dB.
    std::vector<float> signal = tone(6 * second, [](double t) { return t < 1.0 ? 0.9 : 0.0; });
    Hosted hosted = openTarnComp();
    ASSERT_TRUE(hosted.instance);
    play(*hosted.instance, signal, 0, signal.size(), 512);
    const auto reports = meterReports(*hosted.instance);
    ASSERT_GE(reports.size(), 10u);
    for (size_t k = 1; k < reports.size(); ++k) {
        EXPECT_GE(std::fabs(reports[k].value - reports[k - 1].value), kReportStep - 1e-6f);
    }
    const int64_t lastBlock = hosted.instance->blocksProcessed() - 1;
    EXPECT_LT(reports.back().block, lastBlock - static_cast<int64_t>(second / 512))
        << "no reports in the last second";
    EXPECT_LT(reports.back().value, 2.0f * kReportStep);

    // Silence from the start: the block after the reset reports 0, then nothing.
    Hosted quiet = openTarnComp();
    ASSERT_TRUE(quiet.instance);
    const std::vector<float> silence(100 * 512, 0.0f);
    play(*quiet.instance, silence, 0, silence.size(), 512);
    const auto quietReports = meterReports(*quiet.instance);
    ASSERT_EQ(quietReports.size(), 1u);
    EXPECT_EQ(quietReports[0].block, 0);
    EXPECT_EQ(quietReports[0].value, 0.0f);
}

TEST(Meter, ReportedValueIsTheReadingOverThirtyAndIsWhatTheHostReads) {
    Hosted hosted = openTarnComp();
    ASSERT_TRUE(hosted.instance);
    const std::vector<float> signal = rampingTone(2 * 44100);
    size_t seen = 0;
    play(*hosted.instance, signal, 0, signal.size(), 700, [&](int64_t block) {
        const auto reports = meterReports(*hosted.instance);
        if (reports.size() == seen) return;
        seen = reports.size();
        EXPECT_EQ(reports.back().block, block);
        EXPECT_EQ(reports.back().value, hosted.instance->getParameter(tarn::kGrMeter));
    });
    EXPECT_GT(seen, 10u);

    // The reading itself, on the plug-in object.
    PluginTarnComp plugin;
    float lastSent = plugin.meterSentGrDb;
    for (size_t position = 0; position < signal.size(); position += 700) {
        processDirect(plugin, signal, position, std::min(position + 700, signal.size()), 700);
        if (plugin.meterSentGrDb != lastSent) {
            lastSent = plugin.meterSentGrDb;
            EXPECT_EQ(plugin.meterSentGrDb, plugin.meterGrDb);
            EXPECT_EQ(plugin.parameterValue(tarn::kGrMeter), plugin.meterGrDb / 30.0f);
            EXPECT_NEAR(plugin.parameterPlain(tarn::kGrMeter), plugin.meterGrDb, 1e-5f);
        }
    }
    EXPECT_GT(plugin.meterGrDb, 3.0f);
}

TEST(Meter, BrokenMeterHoldsTheHostValueAndReportingResumesAfterIt) {
    Hosted hosted = openTarnComp({{tarn::kBrokenMeter, 1.0f}});
    ASSERT_TRUE(hosted.instance);
    testhost::Instance& host = *hosted.instance;
    // Compressing from the first second on, and still rising after the third.
    const std::vector<float> signal = rampingTone(4 * 44100, 3.5, -18.0, 0.0);

    // Held from the start: not even the first block reports the meter.
    play(host, signal, 0, 44100, 512);
    EXPECT_TRUE(meterReports(host).empty());
    EXPECT_EQ(host.getParameter(tarn::kGrMeter), 0.0f);

    host.setParameter(tarn::kBrokenMeter, 0.0f);
    const int64_t released = host.blocksProcessed();
    play(host, signal, 44100, 2 * 44100, 512);
    auto reports = meterReports(host);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().block, released) << "the first block after the hold reports";
    EXPECT_GT(reports.front().value, 0.0f);

    // Held again while the meter keeps rising: the host's value stands still.
    host.setParameter(tarn::kBrokenMeter, 1.0f);
    const float held = host.getParameter(tarn::kGrMeter);
    const size_t before = reports.size();
    play(host, signal, 2 * 44100, 3 * 44100, 512,
         [&](int64_t) { EXPECT_EQ(host.getParameter(tarn::kGrMeter), held); });
    EXPECT_EQ(meterReports(host).size(), before);

    host.setParameter(tarn::kBrokenMeter, 0.0f);
    const int64_t releasedAgain = host.blocksProcessed();
    play(host, signal, 3 * 44100, 3 * 44100 + 512, 512);
    reports = meterReports(host);
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back().block, releasedAgain);
}

TEST(Meter, AfterAResetTheMeterIsReportedFirstThenEveryOtherParameterOnce) {
    const std::vector<int32_t> order = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    Hosted hosted = openTarnComp();
    ASSERT_TRUE(hosted.instance);
    testhost::Instance& host = *hosted.instance;
    const std::vector<float> signal = rampingTone(44100);

    auto recordsOfBlock = [&](int64_t block) {
        std::vector<testhost::AutomationRecord> records;
        for (const auto& record : host.automation()) {
            if (record.block == block) records.push_back(record);
        }
        return records;
    };
    auto expectAnnouncement = [&](int64_t block, const std::vector<int32_t>& indices) {
        const auto records = recordsOfBlock(block);
        ASSERT_EQ(records.size(), indices.size());
        for (size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k].index, indices[k]) << "record " << k;
            EXPECT_EQ(records[k].value, host.getParameter(records[k].index)) << "record " << k;
        }
    };

    play(host, signal, 0, 512, 512);
    expectAnnouncement(0, order);

    // A program change resets the signal path at the next block, which
    // announces the new values.
    play(host, signal, 512, 20 * 512, 512);
    host.setProgram(5);
    const int64_t afterProgram = host.blocksProcessed();
    play(host, signal, 20 * 512, 21 * 512, 512);
    expectAnnouncement(afterProgram, order);
    EXPECT_EQ(host.getParameter(tarn::kStereo), 1.0f);  // program 5 is M/S

    // Only the announcement (and no second one) while the meter is held.
    play(host, signal, 21 * 512, 30 * 512, 512);
    host.setProgram(0);
    host.setParameter(tarn::kBrokenMeter, 1.0f);
    const int64_t heldBlock = host.blocksProcessed();
    play(host, signal, 30 * 512, 32 * 512, 512);
    expectAnnouncement(heldBlock, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11});
    EXPECT_TRUE(recordsOfBlock(heldBlock + 1).empty());
}

TEST(Meter, BallisticsDoNotDependOnHowTheBlocksAreCut) {
    // With power off the meter falls toward 0 with a 300 ms time constant,
    // one step per block whatever the block length.
    const std::vector<float> silence(13230, 0.0f);  // 300 ms
    std::vector<float> readings;
    for (const int32_t blockFrames : {13230, 2048, 441, 63, 1}) {
        PluginTarnComp plugin;
        ASSERT_TRUE(plugin.storeNormalized(tarn::kPower, 0.0f));
        processDirect(plugin, silence, 0, 1, 1);  // prepare and reset
        plugin.meterGrDb = 20.0f;
        processDirect(plugin, silence, 0, silence.size(), blockFrames);
        readings.push_back(plugin.meterGrDb);
    }
    // Single-precision coefficients differ slightly per block length; far
    // less than the 0.1 dB that a report needs.
    const float expected = 20.0f * std::exp(-1.0f);
    for (const float reading : readings) EXPECT_NEAR(reading, expected, 0.01f);

    // A block of no frames does not move the meter.
    PluginTarnComp plugin;
    plugin.prepare(kRate, 64);
    plugin.meterGrDb = 12.0f;
    zor::AudioBlock empty;
    const float* inputs[2] = {silence.data(), silence.data()};
    std::vector<float> out(1);
    float* outputs[2] = {out.data(), out.data()};
    empty.inputs = inputs;
    empty.outputs = outputs;
    empty.numInputs = 2;
    empty.numOutputs = 2;
    empty.numSamples = 0;
    plugin.processBlock(empty);
    EXPECT_EQ(plugin.meterGrDb, 12.0f);
    EXPECT_FALSE(plugin.announcePending) << "the announcement still runs";
}

TEST(Meter, BallisticsFollowANewRateAtTheSameBlockSize) {
    // The ballistics' step is kept from block to block while the block size
    // stays; a new rate must still give that rate's 300 ms, not the old one's.
    const std::vector<float> silence(4096, 0.0f);
    PluginTarnComp moved;
    PluginTarnComp fresh;
    for (PluginTarnComp* plugin : {&moved, &fresh}) {
        ASSERT_TRUE(plugin->storeNormalized(tarn::kPower, 0.0f));
    }
    processDirect(moved, silence, 0, silence.size(), 512);  // prepared at 44.1 kHz
    for (PluginTarnComp* plugin : {&moved, &fresh}) {
        plugin->sampleRate = 96000.0;
        plugin->prepared = true;
        plugin->prepare(96000.0, 512);
        plugin->meterGrDb = 20.0f;
        processDirect(*plugin, silence, 0, silence.size(), 512);
    }
    EXPECT_EQ(moved.meterGrDb, fresh.meterGrDb);
    EXPECT_NEAR(fresh.meterGrDb, 20.0f * std::exp(-4096.0f / (0.3f * 96000.0f)), 0.01f);
}

TEST(Meter, CountdownStaysInRangeThroughoutAnEndlessHold) {
    PluginTarnComp plugin;
    ASSERT_TRUE(plugin.storeNormalized(tarn::kBrokenMeter, 1.0f));
    const std::vector<float> signal = tone(44100, [](double) { return 0.9; });
    processDirect(plugin, signal, 0, 4096, 512);
    const float held = plugin.parameterValue(tarn::kGrMeter);

    // As if the hold had lasted for hours: one block from wrapping.
    plugin.meterCountdown = std::numeric_limits<int32_t>::min() + 100;
    for (int block = 0; block < 2000; ++block) {
        const size_t from = static_cast<size_t>(block % 80) * 512;
        processDirect(plugin, signal, from, from + 512, 512);
        ASSERT_LE(plugin.meterCountdown, 0) << "block " << block;
        ASSERT_GE(plugin.meterCountdown, -plugin.meterInterval) << "block " << block;
    }
    EXPECT_EQ(plugin.parameterValue(tarn::kGrMeter), held);
    ASSERT_GT(plugin.meterGrDb, 1.0f);

    // Released: the very next block reports.
    ASSERT_TRUE(plugin.storeNormalized(tarn::kBrokenMeter, 0.0f));
    processDirect(plugin, signal, 0, 512, 512);
    EXPECT_EQ(plugin.meterSentGrDb, plugin.meterGrDb);
    EXPECT_EQ(plugin.parameterValue(tarn::kGrMeter), plugin.meterGrDb / 30.0f);
    EXPECT_EQ(plugin.meterCountdown, plugin.meterInterval);
}

}  // namespace
