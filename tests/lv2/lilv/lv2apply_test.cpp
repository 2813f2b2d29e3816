// lv2apply, the command-line LV2 host of lilv, renders a WAV file through
// the bundle (found through LV2_PATH, nothing installed) with settings on
// its command line; the file it writes holds the VST 2 module's samples.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/dual_render.h"

// lv2apply itself is not built with the sanitizers, whose runtime must be
// loaded first; it cannot load a sanitized plug-in binary, so a sanitized
// build has no such test (rather than one that always skips).
#ifndef TARNCOMP_SANITIZED_BUILD
namespace {

constexpr int64_t kFrames = 24000;

bool writeWav(const std::string& path, const golden::StereoSignal& signal) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<float> frames(static_cast<size_t>(kFrames) * 2);
    for (int64_t i = 0; i < kFrames; ++i) {
        frames[static_cast<size_t>(2 * i)] = signal.left[static_cast<size_t>(i)];
        frames[static_cast<size_t>(2 * i + 1)] = signal.right[static_cast<size_t>(i)];
    }
    const bool written = sf_writef_float(file, frames.data(), kFrames) == kFrames;
    return sf_close(file) == 0 && written;
}

bool readWav(const std::string& path, std::vector<float>& left, std::vector<float>& right) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        if (file != nullptr) sf_close(file);
        return false;
    }
    std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
    const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    for (sf_count_t i = 0; i < read; ++i) {
        left.push_back(frames[static_cast<size_t>(2 * i)]);
        right.push_back(frames[static_cast<size_t>(2 * i + 1)]);
    }
    return read == info.frames;
}

TEST(Lv2apply, RendersAWavThroughTheBundle) {
    char folderTemplate[] = "/tmp/tarncomp-lv2apply-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string in = folder + "/in.wav";
    const std::string out = folder + "/out.wav";
    const golden::StereoSignal& signal = lv2test::testSignal(kFrames);
    ASSERT_TRUE(writeWav(in, signal));

    const std::string command = "LV2_PATH='" TARNCOMP_LV2_BUNDLES_DIR "' lv2apply -i '" + in +
                                "' -o '" + out +
                                "' -c threshold 12.5 -c stereo 2 -c schpf 1 urn:korvane:tarncomp";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::vector<float> left;
    std::vector<float> right;
    ASSERT_TRUE(readWav(out, left, right));
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder.c_str());

    // lv2apply runs the plug-in one frame at a time.
    lv2test::RenderSetup setup;
    setup.blockFrames = 1;
    setup.blocks = kFrames;
    const lv2test::Render vst2 = lv2test::renderVst2(
        {lv2test::plain(0, tarn::kThreshold, 12.5f), lv2test::plain(0, tarn::kStereo, 2),
         lv2test::plain(0, tarn::kSidechainHpf, 1)},
        setup);
    ASSERT_EQ(left.size(), vst2.left.size());
    EXPECT_EQ(lv2test::firstDifference(left, vst2.left), -1);
    EXPECT_EQ(lv2test::firstDifference(right, vst2.right), -1);
}

}  // namespace

#endif  // TARNCOMP_SANITIZED_BUILD
