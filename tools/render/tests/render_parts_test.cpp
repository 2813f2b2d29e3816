// Tests of the renderer's parts that the end-to-end runs cannot pin down
// precisely: name lookup, what is known of TarnComp alone, temporary names,
// quoting, the promised length of a damaged file, the meter's held mean,
// the progress line.
#include <gtest/gtest.h>

#include "host/vst_host.h"
#include "tools/render/audio_reader.h"
#include "tools/render/gain_reduction.h"
#include "tools/render/parameter_lookup.h"
#include "tools/render/pending_file.h"
#include "tools/render/progress_bar.h"
#include "tools/render/render_error.h"
#include "tools/render/tarncomp_profile.h"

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

TEST(TarnCompProfile, KnowsTheIdentifiersAndTheMeterOfTheBuiltModuleOnly) {
    testhost::LoadError error = testhost::LoadError::None;
    auto module = testhost::Module::open(TARNCOMP_MODULE_PATH, error);
    ASSERT_TRUE(module);
    auto host = testhost::Instance::create(*module, testhost::HostScript{}, error);
    ASSERT_TRUE(host);
    const std::optional<render::TarnCompProfile> profile = render::tarnCompProfile(*host);
    ASSERT_TRUE(profile);
    const std::vector<std::string> expected = {"volume", "threshold", "release",    "input",
                                               "power",  "attack",    "schpf",      "stereo",
                                               "mix",    "grmeter",   "oversample", "broken"};
    EXPECT_EQ(profile->parameterIds, expected);
    EXPECT_EQ(host->parameterName(profile->meterParameter), "GR Meter");
    EXPECT_EQ(profile->meterRangeDb, 30.0f);

    // Another plug-in, even one that answered to the same id, gets nothing.
    auto fixtureModule = testhost::Module::open(TARNCOMP_DELAY_FIXTURE_PATH, error);
    ASSERT_TRUE(fixtureModule);
    auto fixture = testhost::Instance::create(*fixtureModule, testhost::HostScript{}, error);
    ASSERT_TRUE(fixture);
    EXPECT_FALSE(render::tarnCompProfile(*fixture));
    fixture->effect()->uniqueID = host->effect()->uniqueID;
    EXPECT_FALSE(render::tarnCompProfile(*fixture));
}

TEST(PendingFile, TemporaryNameStaysWithinTheNameLimit) {
    const std::string kSuffix = ".part-XXXXXX";
    for (const size_t length : {1u, 100u, 242u, 243u, 244u, 250u, 255u}) {
        const std::string name(length, 'a');
        const std::string pattern = render::temporaryNamePattern(name, 255);
        EXPECT_LE(pattern.size(), 255u) << length;
        EXPECT_EQ(pattern.substr(0, 2), ".a");
        EXPECT_EQ(pattern.substr(pattern.size() - kSuffix.size()), kSuffix);
    }
    // Cut before a character, never inside one: "é" is two bytes.
    std::string accented(241, 'a');
    accented += "\xc3\xa9\xc3\xa9";
    EXPECT_EQ(render::temporaryNamePattern(accented, 255), "." + std::string(241, 'a') + kSuffix);
}

TEST(ErrorText, QuotesAtMostAFewHundredBytes) {
    EXPECT_EQ(render::quoted("in.wav"), "'in.wav'");
    const std::string huge(100000, 'x');
    EXPECT_LT(render::quoted(huge).size(), 300u);
    EXPECT_NE(render::quoted(huge).find("100000 bytes"), std::string::npos);
}

TEST(AudioReader, PromisedFramesFromTheOpeningLog) {
    struct Case {
        const char* log;
        int64_t bytesPerFrame;
        int64_t expected;  // -1: nothing
    };
    const Case cases[] = {
        {"RIFF : 80080 (should be 40036)\nfmt  : 16\ndata : 80000 (should be 39956)\nEnd\n", 8,
         10000},
        {" COMM : 18\n SSND : 60008 (should be 29981)\n*** Frame count read from 'COMM' chunk "
         "(10000) not equal\n",
         6, 10000},
        {"data : 80000\nEnd\n", 8, -1},  // an intact file
        {"data : 80000 (should be 39956)\n", 0, -1},
        {"", 4, -1},
    };
    for (const Case& c : cases) {
        const std::optional<int64_t> frames = render::promisedFrames(c.log, c.bytesPerFrame);
        EXPECT_EQ(frames.value_or(-1), c.expected) << c.log;
    }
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
