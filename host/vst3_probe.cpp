// vst3-probe BUNDLE [CLASS_NAME]
//
// The VST 3 test host on someone else's plug-in: loads BUNDLE, lists its
// audio effect classes, creates the one named CLASS_NAME (default: the first
// with one stereo main input and output), gives every bus buffers of its
// own, and processes a second of a 1 kHz tone at 48 kHz in blocks of 512.
// Prints what it found; exits 0 when the output is finite and not silent,
// 1 otherwise, 2 on usage errors. Checks the host itself against a plug-in
// it was not written with.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/vst3_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
// 94 blocks of 512 are 48128 samples, 1.003 seconds at 48 kHz.
constexpr int32_t kBlocks = 94;  // about a second

// One bus's sample memory and the pointer array handed to the plug-in. The pointers aim into
// `channels`, so a copied Bus would still point at the original's samples; moving one keeps them
// valid.
struct Bus {
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
};

// Switches on each audio bus of one direction and gives it zeroed blocks, one per channel it
// reports. Buses are activated while the component is inactive, so main calls this before
// setActive.
std::vector<Bus> makeBuses(vst3::IComponent& component, int32_t direction) {
    // A negative count becomes 0; cast to size_t unclamped, it would ask for a huge vector.
    std::vector<Bus> buses(
        static_cast<size_t>(std::max(0, component.getBusCount(vst3::kAudio, direction))));
    for (size_t b = 0; b < buses.size(); ++b) {
        vst3::BusInfo info{};
        component.getBusInfo(vst3::kAudio, direction, static_cast<int32_t>(b), info);
        component.activateBus(vst3::kAudio, direction, static_cast<int32_t>(b), 1);
        buses[b].channels.assign(static_cast<size_t>(std::max(0, info.channelCount)),
                                 std::vector<float>(kBlock));
        // Pointers are taken once all channels are in place; resizing `channels` or a block later
        // would leave them dangling.
        for (auto& channel : buses[b].channels) buses[b].pointers.push_back(channel.data());
    }
    return buses;
}

// The result borrows the pointer arrays of `buses`, so `buses` must outlive it and stay unchanged.
std::vector<vst3::AudioBusBuffers> describe(std::vector<Bus>& buses) {
    std::vector<vst3::AudioBusBuffers> described(buses.size());
    for (size_t b = 0; b < buses.size(); ++b) {
        described[b].numChannels = static_cast<int32_t>(buses[b].pointers.size());
        described[b].channelBuffers32 = buses[b].pointers.data();
    }
    return described;
}

}  // namespace

int main(int argc, char** argv) {
    // What was found is seen even when the plug-in then crashes the probe.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s BUNDLE [CLASS_NAME]\n", argv[0]);
        return 2;
    }
    std::string error;
    std::unique_ptr<vst3host::Module> module = vst3host::Module::open(argv[1], error);
    if (!module) {
        std::fprintf(stderr, "vst3-probe: %s\n", error.c_str());
        return 1;
    }
    vst3::PFactoryInfo factoryInfo{};
    module->factory()->getFactoryInfo(&factoryInfo);
    const std::vector<int32_t> classes = module->audioClasses();
    std::printf("vst3-probe: %s: vendor '%s', %zu audio classes\n", argv[1], factoryInfo.vendor,
                classes.size());
    const std::string wanted = argc == 3 ? argv[2] : "";

    for (int32_t index : classes) {
        vst3::PClassInfo info{};
        module->factory()->getClassInfo(index, &info);
        if (!wanted.empty() && wanted != info.name) continue;
        // `module` is declared outside the loop, so each Plugin is destroyed while the library is
        // still loaded.
        std::unique_ptr<vst3host::Plugin> plugin = vst3host::Plugin::create(*module, index, error);
        if (!plugin) {
            // A class asked for by name has its failure reported; without a name the search
            // quietly moves on.
            if (!wanted.empty())
                std::fprintf(stderr, "vst3-probe: %s: %s\n", info.name, error.c_str());
            continue;
        }
        vst3::IComponent& component = *plugin->component();
        std::vector<Bus> inputs = makeBuses(component, vst3::kInput);
        std::vector<Bus> outputs = makeBuses(component, vst3::kOutput);
        const bool stereoMain = inputs.size() == 1 && outputs.size() == 1 &&
                                inputs[0].channels.size() == 2 && outputs[0].channels.size() == 2;
        if (wanted.empty() && !stereoMain) continue;
        // A named class may have another layout, but the tone needs a channel on input bus 0 and
        // the measurement needs output bus 0.
        if (inputs.empty() || outputs.empty() || inputs[0].channels.empty()) continue;

        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kBlock, kRate};
        // setupProcessing has to come while the component is inactive; if it is refused, the short
        // circuit leaves setActive uncalled.
        if (plugin->processor()->setupProcessing(setup) != vst3::kResultOk ||
            component.setActive(1) != vst3::kResultOk) {
            std::fprintf(stderr, "vst3-probe: %s refused to start\n", info.name);
            return 1;
        }
        plugin->processor()->setProcessing(1);
        std::vector<vst3::AudioBusBuffers> in = describe(inputs);
        std::vector<vst3::AudioBusBuffers> out = describe(outputs);
        vst3host::ParameterChanges noChanges;
        vst3host::ParameterChanges sent;
        double inEnergy = 0.0;
        double outEnergy = 0.0;
        bool finite = true;
        for (int32_t block = 0; block < kBlocks; ++block) {
            for (int32_t i = 0; i < kBlock; ++i) {
                // The sample index runs on across blocks, so the phase does not jump: block 1
                // starts at 512 / 48000 s, 10.67 periods into the tone.
                const double t = (block * kBlock + i) / kRate;
                const auto sample = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * t));
                for (auto& channel : inputs[0].channels) channel[static_cast<size_t>(i)] = sample;
                // The channels of bus 0 all carry this sample, so it is counted once and inRms
                // needs no channel count.
                inEnergy += static_cast<double>(sample) * sample;
            }
            vst3::ProcessData data{};
            data.processMode = vst3::kRealtime;
            data.symbolicSampleSize = vst3::kSample32;
            data.numSamples = kBlock;
            data.numInputs = static_cast<int32_t>(in.size());
            data.numOutputs = static_cast<int32_t>(out.size());
            data.inputs = in.data();
            data.outputs = out.data();
            data.inputParameterChanges = &noChanges;
            data.outputParameterChanges = &sent;
            // Drops what the plug-in sent during the previous block, so output changes do not pile
            // up over the run.
            sent.clear();
            if (plugin->processor()->process(data) != vst3::kResultOk) {
                std::fprintf(stderr, "vst3-probe: %s: process failed\n", info.name);
                return 1;
            }
            for (const auto& channel : outputs[0].channels) {
                for (float sample : channel) {
                    // One NaN or infinity on output bus 0 latches this to false for the whole run.
                    finite = finite && std::isfinite(sample);
                    outEnergy += static_cast<double>(sample) * sample;
                }
            }
        }
        plugin->processor()->setProcessing(0);
        component.setActive(0);
        // A sine of amplitude 0.25 has 0.25 / sqrt(2), about 0.177 RMS.
        const double inRms = std::sqrt(inEnergy / (kBlocks * kBlock));
        // Averages over the channels too: the tone at 0.177 RMS on one of two channels, with the
        // other silent, gives 0.125.
        const double outRms =
            std::sqrt(outEnergy / (kBlocks * kBlock * outputs[0].channels.size()));
        std::printf(
            "vst3-probe: '%s': %zu in, %zu out buses; %d parameters; "
            "1 kHz tone at %.3f RMS in, %.3f RMS out\n",
            info.name, inputs.size(), outputs.size(), plugin->parameterCount(), inRms, outRms);
        const bool ok = finite && outRms > 1e-4;
        std::printf("vst3-probe: %s\n", ok ? "OK" : "FAIL: silent or non-finite output");
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "vst3-probe: no class %s\n",
                 wanted.empty() ? "with one stereo input and output" : wanted.c_str());
    return 1;
}
