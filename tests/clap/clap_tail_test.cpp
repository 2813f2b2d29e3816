// The tail the plug-in reports: after the input falls silent, the output
// must be exactly zero from that many frames on, in every mode and at any
// rate. Loud noise (12 dB over full scale) ending abruptly rings longest.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compressor/parameter_table.h"
#include "support/clap_fixture.h"

namespace claptest {
namespace {

// The last frame after the input ends whose output is not zero, + 1.
uint32_t ringingFrames(const std::vector<testhost::ClapParamEvent>& settings, double rate,
                       uint32_t& reported) {
    HostedClap hosted = loadClap();
    if (!hosted.instance) return UINT32_MAX;
    hosted.instance->flush(settings);
    hosted.instance->activate(rate, 1, 512);
    reported = hosted.instance->tail();
    const golden::StereoSignal& signal = testSignal(48000);
    const uint32_t loudFrames = 24000;
    const auto silentFrames = static_cast<uint32_t>(3.0 * rate);
    std::vector<float> inL(512), inR(512), outL(512), outR(512);
    uint32_t lastNonZero = 0;
    for (uint32_t frame = 0; frame < loudFrames + silentFrames; frame += 512) {
        for (uint32_t i = 0; i < 512; ++i) {
            const uint32_t at = frame + i;
            // The test signal's loudest stretch, scaled up further.
            inL[i] = at < loudFrames ? 4.0f * signal.left[(at + 12000) % 48000] : 0.0f;
            inR[i] = at < loudFrames ? 4.0f * signal.right[(at + 12000) % 48000] : 0.0f;
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        hosted.instance->process(in, out, 512);
        for (uint32_t i = 0; i < 512; ++i) {
            if (frame + i >= loudFrames && (outL[i] != 0.0f || outR[i] != 0.0f)) {
                lastNonZero = frame + i - loudFrames + 1;
            }
        }
    }
    return lastNonZero;
}

TEST(ClapTail, OutputIsSilentOnceTheReportedTailHasPassed) {
    struct Case {
        const char* name;
        std::vector<testhost::ClapParamEvent> settings;
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"2x oversampling", {{0, tarn::kOversample, 1}}},
        {"M/S, side-chain filter, half mix, 2x",
         {{0, tarn::kStereo, 2},
          {0, tarn::kSidechainHpf, 5},
          {0, tarn::kMix, 0.5},
          {0, tarn::kOversample, 1},
          {0, tarn::kInput, 1.0}}},
        {"power off", {{0, tarn::kPower, 0}}},
    };
    for (const double rate : {48000.0, 96000.0}) {
        for (const Case& c : cases) {
            uint32_t reported = 0;
            const uint32_t ringing = ringingFrames(c.settings, rate, reported);
            EXPECT_LE(ringing, reported) << c.name << " at " << rate << " Hz";
            EXPECT_GE(reported, 31u) << "the latency is part of the tail";
        }
    }
}

}  // namespace
}  // namespace claptest
