// golden_render MODULE OUTPUT_DIR
//
// Loads a TarnComp.so through the VST 2 test host (or TarnComp.clap through
// the CLAP test host, which must give the same samples), renders the deterministic test
// signal with a fixed list of settings and writes each output as raw
// interleaved stereo float32 little-endian to OUTPUT_DIR/<setting>.f32, plus
// OUTPUT_DIR/manifest.txt with one line "<setting> exact|approx" per file.
//
// Built for every target; scripts/compare-targets.sh runs it on each (the
// ARM builds under qemu-user) and compares the files. Every render, of
// either kind, must match tests/golden/renders.sha256 on every target, so
// all of them are the same bit for bit everywhere. The kinds say where a
// difference would come from: "exact" settings run the plain (not
// oversampled) signal path; "approx" settings pass through the oversampler,
// whose half-band taps are designed with the maths library's double-precision
// sin, and compare-targets.sh also measures how far such a render departs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "tools/golden_render/render_target.h"
#include "tools/golden_render/test_signal.h"

namespace {

constexpr int64_t kRenderFrames = 5 * golden::kTestSignalRateHz;
constexpr int32_t kMaxBlockFrames = 1024;
// Irregular block sizes, cycled, so block boundaries fall everywhere.
constexpr int32_t kBlockPattern[] = {512, 77, 1024, 1, 300, 256, 33};

// Normalised values as a host sends them.
using namespace tarn;  // parameter indices
constexpr float kStereoDual = 0.0f;
constexpr float kStereoMidSide = 1.0f;
constexpr float kHpf250Hz = 0.4f;  // choice 2 of 6
constexpr float kHpf100Hz = 0.2f;  // choice 1 of 6
constexpr float kOn = 1.0f;
constexpr float kOff = 0.0f;

// A parameter write at a frame; applied at the first block boundary at or
// after it (frame 0: before the first block). An index of kProgramChange
// selects the factory program numbered by the value instead.
constexpr int32_t kProgramChange = -1;
struct ParameterWrite {
    int64_t frame;
    int32_t index;
    float normalized;
};

struct Setting {
    const char* name;
    bool exact;  // must match bit for bit across targets
    std::vector<ParameterWrite> writes;
    float sampleRateHz = static_cast<float>(golden::kTestSignalRateHz);
    int32_t program = -1;  // factory program selected before the writes; -1: none
};

int64_t seconds(double s) {
    return static_cast<int64_t>(s * golden::kTestSignalRateHz);
}

std::vector<Setting> settings() {
    return {
        {"default", true, {}},
        {"dual",
         true,
         {{0, kStereo, kStereoDual},
          {0, kThreshold, 0.75f},  // 12 of 16
          {0, kInput, 0.625f},     // +6 dB
          {0, kAttack, 0.0f},      // 25 ms
          {0, kRelease, 0.2f},     // 0.5 s
          {seconds(2.0), kThreshold, 0.3125f},
          {seconds(3.0), kPower, kOff},
          {seconds(3.5), kPower, kOn},
          {seconds(4.2), kVolume, 0.7f}}},
        {"midside_schpf",
         true,
         {{0, kStereo, kStereoMidSide},
          {0, kSidechainHpf, kHpf250Hz},
          {0, kThreshold, 0.875f},
          {0, kMix, 0.7f},
          {seconds(1.0), kInput, 0.625f},
          {seconds(3.2), kSidechainHpf, kHpf100Hz}}},
        {"oversampled",
         false,
         {{0, kOversample, kOn}, {0, kThreshold, 0.75f}, {0, kSidechainHpf, kHpf100Hz}}},
        {"oversample_switch",
         false,
         {{0, kThreshold, 0.75f},
          {seconds(1.0), kOversample, kOn},
          {seconds(3.1), kOversample, kOff}}},
        // The same samples taken as 44.1 kHz, so every rate-dependent
        // coefficient changes; program 2 is "Drum Bus Glue".
        {"drum_bus_44k", true, {{seconds(2.6), kRelease, 1.0f}}, 44100.0f, 2},
        // Linked channels at 2x while every smoothed control glides.
        {"link_oversampled_glides",
         false,
         {{0, kStereo, 0.5f},
          {0, kOversample, kOn},
          {0, kAttack, 0.8f},
          {seconds(0.5), kThreshold, 1.0f},
          {seconds(1.0), kInput, 0.9f},
          {seconds(1.5), kVolume, 0.3f},
          {seconds(2.0), kMix, 0.4f},
          {seconds(2.5), kThreshold, 0.2f},
          {seconds(3.0), kInput, 0.1f},
          {seconds(3.5), kMix, 1.0f},
          {seconds(4.0), kVolume, 1.0f}}},
        // Mid/side with the side chain filter, switching oversampling back
        // and forth, once while a switch is still running.
        {"midside_switches",
         false,
         {{0, kStereo, kStereoMidSide},
          {0, kSidechainHpf, 0.8f},
          {0, kThreshold, 0.9f},
          {seconds(0.7), kOversample, kOn},
          {seconds(0.7) + 200, kOversample, kOff},
          {seconds(2.0), kOversample, kOn},
          {seconds(2.1), kRelease, 0.0f},
          {seconds(3.3), kOversample, kOff}}},
        // Dry paths and the meter hold: mix 0, power off, both at once,
        // and program changes (each resets the signal path).
        {"dry_paths_programs",
         true,
         {{0, kThreshold, 0.8f},
          {0, kBrokenMeter, kOn},
          {seconds(0.8), kMix, 0.0f},
          {seconds(1.6), kPower, kOff},
          {seconds(2.2), kMix, 1.0f},
          {seconds(2.6), kPower, kOn},
          {seconds(3.0), kProgramChange, 4.0f},
          {seconds(4.0), kProgramChange, 6.0f}},
         96000.0f},
    };
}

void appendLittleEndian(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Renders one setting; returns the interleaved output bytes, or an empty
// list when the plug-in cannot be created.
std::vector<uint8_t> render(golden::RenderModule& module, const Setting& setting,
                            const golden::StereoSignal& input) {
    std::unique_ptr<golden::RenderTarget> instance = module.make();
    if (!instance) return {};
    instance->setSampleRate(setting.sampleRateHz);
    instance->setMaxBlockSize(kMaxBlockFrames);
    if (setting.program >= 0) instance->setProgram(setting.program);

    std::vector<float> outLeft(input.left.size());
    std::vector<float> outRight(input.right.size());
    size_t nextWrite = 0;
    size_t pattern = 0;
    bool mainsOn = false;
    for (int64_t frame = 0; frame < kRenderFrames;) {
        while (nextWrite < setting.writes.size() && setting.writes[nextWrite].frame <= frame) {
            const ParameterWrite& write = setting.writes[nextWrite];
            if (write.index == kProgramChange) {
                instance->setProgram(static_cast<int32_t>(write.normalized));
            } else {
                instance->setParameter(write.index, write.normalized);
            }
            ++nextWrite;
        }
        if (!mainsOn) {
            instance->start();
            mainsOn = true;
        }
        const int64_t remaining = kRenderFrames - frame;
        const int32_t size = kBlockPattern[pattern++ % std::size(kBlockPattern)];
        const int32_t frames = static_cast<int32_t>(remaining < size ? remaining : size);
        const size_t at = static_cast<size_t>(frame);
        float* inputs[2] = {const_cast<float*>(&input.left[at]),
                            const_cast<float*>(&input.right[at])};
        float* outputs[2] = {&outLeft[at], &outRight[at]};
        instance->process(inputs, outputs, frames);
        frame += frames;
    }
    instance->stop();

    std::vector<uint8_t> bytes;
    bytes.reserve(outLeft.size() * 2 * sizeof(float));
    for (size_t i = 0; i < outLeft.size(); ++i) {
        appendLittleEndian(bytes, outLeft[i]);
        appendLittleEndian(bytes, outRight[i]);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // A bare file name would send the loader searching the library path.
    const std::string modulePath =
        std::strchr(argv[1], '/') != nullptr ? argv[1] : std::string("./") + argv[1];
    const std::string outputDir = argv[2];

    std::unique_ptr<golden::RenderModule> module = golden::openRenderModule(modulePath);
    if (!module) return 1;

    const golden::StereoSignal input = golden::makeTestSignal(kRenderFrames);
    std::string manifest;
    for (const Setting& setting : settings()) {
        const std::vector<uint8_t> bytes = render(*module, setting, input);
        const std::string path = outputDir + "/" + setting.name + ".f32";
        if (bytes.empty() || !writeFile(path, bytes)) {
            std::fprintf(stderr, "golden_render: rendering %s failed\n", setting.name);
            return 1;
        }
        manifest += std::string(setting.name) + (setting.exact ? " exact\n" : " approx\n");
    }
    if (!writeFile(outputDir + "/manifest.txt",
                   std::vector<uint8_t>(manifest.begin(), manifest.end()))) {
        std::fprintf(stderr, "golden_render: cannot write %s/manifest.txt\n", outputDir.c_str());
        return 1;
    }
    return 0;
}
