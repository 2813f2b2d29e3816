// golden_render MODULE|PLUGIN.clap|BUNDLE.vst3 OUTPUT_DIR
//
// Loads a TarnComp.so through the VST 2 test host (or TarnComp.clap through
// the CLAP test host, or the TarnComp.vst3 bundle through the VST 3 test
// host; each must give the same samples), renders the deterministic test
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
#include "tools/golden_render/render_settings.h"
#include "tools/golden_render/render_target.h"
#include "tools/golden_render/test_signal.h"
#include "tools/golden_render/vst3_render.h"

namespace {

using namespace golden;  // the settings

void appendLittleEndian(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

std::vector<uint8_t> interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<uint8_t> bytes;
    bytes.reserve(left.size() * 2 * sizeof(float));
    for (size_t i = 0; i < left.size(); ++i) {
        appendLittleEndian(bytes, left[i]);
        appendLittleEndian(bytes, right[i]);
    }
    return bytes;
}

bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Renders one setting through a VST 2 module or TarnComp.clap; returns the
// interleaved output bytes, or an empty list when the plug-in cannot be
// created.
std::vector<uint8_t> render(golden::RenderModule& module, const Setting& setting,
                            const golden::StereoSignal& input) {
    std::unique_ptr<golden::RenderTarget> instance = module.make();
    if (!instance) return {};
    instance->setSampleRate(setting.sampleRateHz);
    instance->setMaxBlockSize(kMaxBlockFrames);
    if (setting.program >= 0) instance->setProgram(setting.program);

    std::vector<float> outLeft(input.left.size());
    std::vector<float> outRight(input.right.size());
    bool mainsOn = false;
    walkRender(
        setting,
        [&](const ParameterWrite& write) {
            if (write.index == kProgramChange) {
                instance->setProgram(static_cast<int32_t>(write.normalized));
            } else {
                instance->setParameter(write.index, write.normalized);
            }
        },
        [&](int64_t frame, int32_t frames) {
            if (!mainsOn) {
                instance->start();
                mainsOn = true;
            }
            const size_t at = static_cast<size_t>(frame);
            float* inputs[2] = {const_cast<float*>(&input.left[at]),
                                const_cast<float*>(&input.right[at])};
            float* outputs[2] = {&outLeft[at], &outRight[at]};
            instance->process(inputs, outputs, frames);
        });
    instance->stop();
    return interleave(outLeft, outRight);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE|PLUGIN.clap|BUNDLE.vst3 OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // A bare file name would send the loader searching the library path.
    const std::string modulePath =
        std::strchr(argv[1], '/') != nullptr ? argv[1] : std::string("./") + argv[1];
    const std::string outputDir = argv[2];

    // A VST 3 bundle (or its binary inside one) is rendered through the VST 3
    // host, a .clap file through the CLAP host, anything else through the
    // VST 2 host.
    std::unique_ptr<golden::RenderModule> module;
    std::unique_ptr<golden::Vst3Renderer> vst3Renderer;
    const bool vst3 = endsWith(modulePath, ".vst3") || endsWith(modulePath, ".vst3/") ||
                      modulePath.find(".vst3/Contents/") != std::string::npos;
    if (vst3) {
        std::string detail;
        vst3Renderer = golden::Vst3Renderer::open(modulePath, detail);
        if (!vst3Renderer) {
            std::fprintf(stderr, "golden_render: cannot load %s: %s\n", modulePath.c_str(),
                         detail.c_str());
            return 1;
        }
    } else {
        module = golden::openRenderModule(modulePath);
        if (!module) return 1;
    }

    const golden::StereoSignal input = golden::makeTestSignal(kRenderFrames);
    std::string manifest;
    for (const Setting& setting : settings()) {
        std::vector<uint8_t> bytes;
        if (vst3Renderer) {
            std::vector<float> left;
            std::vector<float> right;
            std::string detail;
            if (vst3Renderer->render(setting, input, left, right, detail)) {
                bytes = interleave(left, right);
            } else {
                std::fprintf(stderr, "golden_render: %s: %s\n", setting.name, detail.c_str());
            }
        } else {
            bytes = render(*module, setting, input);
        }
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
