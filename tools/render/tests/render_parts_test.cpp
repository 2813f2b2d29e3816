// Tests of the renderer's parts that the end-to-end runs cannot pin down
// precisely: name lookup, identifiers from a state chunk, the meter's
// held mean, the progress line.
#include <gtest/gtest.h>

#include "host/vst_host.h"
#include "tools/render/gain_reduction.h"
#include "tools/render/parameter_lookup.h"
#include "tools/render/progress_bar.h"

namespace {

const std::vector<std::string> kNames = {"Volume", "Threshold", "SC HPF", "GR Meter", "Mix", "mix"};
const std::vector<std::string> kIds = {"volume", "threshold", "schpf", "grmeter", "mixa", "mixb"};

TEST(ParameterLookup, NamesIdentifiersCaseAndIndices) {
    struct Case {
        std::string key;
        int32_t index;
        size_t ambiguous;
    };
    const Case cases[] = {
        {"Threshold", 1, 0},  // exact name
        {"schpf", 2, 0},      // identifier
        {"sc hpf", 2, 0},     // name, any case
        {"GRMETER", 3, 0},    // identifier, any case
        {"gr-meter", 3, 0},   // spaces and punctuation ignored last
        {"Mix", 4, 0},        // the exact name wins over a case-insensitive twin
        {"MIX", -1, 2},       // but without it both match
        {"3", 3, 0},          // an index
        {"6", -1, 0},         // out of range
        {"attack", -1, 0},   {"", -1, 0},
    };
    for (const Case& c : cases) {
        const render::NameLookup found = render::lookupName(c.key, kNames, kIds, true);
        EXPECT_EQ(found.index, c.index) << c.key;
        EXPECT_EQ(found.ambiguous.size(), c.ambiguous) << c.key;
    }
    EXPECT_EQ(render::lookupName("3", kNames, kIds, false).index, -1)
        << "programs take no index here";
}

TEST(ParameterLookup, TarnCompChunkListsTheIdentifiersInIndexOrder) {
    testhost::LoadError error = testhost::LoadError::None;
    auto module = testhost::Module::open(TARNCOMP_MODULE_PATH, error);
    ASSERT_TRUE(module);
    auto host = testhost::Instance::create(*module, testhost::HostScript{}, error);
    ASSERT_TRUE(host);
    const std::vector<std::string> ids =
        render::identifiersFromStateChunk(host->getChunk(), host->numParameters());
    const std::vector<std::string> expected = {"volume", "threshold", "release",    "input",
                                               "power",  "attack",    "schpf",      "stereo",
                                               "mix",    "grmeter",   "oversample", "broken"};
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(render::identifiersFromStateChunk(host->getChunk(), 11).empty())
        << "a count that disagrees with the plug-in's is not trusted";

    std::vector<uint8_t> truncated = host->getChunk();
    truncated.resize(40);
    EXPECT_TRUE(render::identifiersFromStateChunk(truncated, 12).empty());
    EXPECT_TRUE(
        render::identifiersFromStateChunk({'Z', 'O', 'R', 'X', 2, 0, 0, 0, 0, 0, 0, 0}, 0).empty());
}

TEST(GainReductionTrace, MeanHoldsEachReportUntilTheNext) {
    render::GainReductionTrace trace;
    EXPECT_EQ(trace.meanDb(1000), 0.0);
    trace.add(100, 6.0f);  // 0 dB for frames 0..99, then 6 dB
    trace.add(400, 3.0f);  // 6 dB for 300 frames, then 3 dB
    // (0·100 + 6·300 + 3·600) / 1000
    EXPECT_DOUBLE_EQ(trace.meanDb(1000), 3.6);
    EXPECT_DOUBLE_EQ(trace.maxDb(), 6.0);
    // Reports after the end (the latency flush) count for nothing.
    trace.add(1200, 20.0f);
    EXPECT_DOUBLE_EQ(trace.meanDb(1000), 3.6);
}

TEST(ProgressBar, LineShowsFractionAndTimes) {
    EXPECT_EQ(render::progressLine(24000, 96000, 48000.0, 8), "[##......]  25%  0.5 s of 2.0 s");
    EXPECT_EQ(render::progressLine(96000, 96000, 48000.0, 4), "[####] 100%  2.0 s of 2.0 s");
    EXPECT_EQ(render::progressLine(0, 0, 48000.0, 2), "[##] 100%  0.0 s of 0.0 s");
}

}  // namespace
