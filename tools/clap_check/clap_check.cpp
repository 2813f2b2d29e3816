// clap_check FILE [PLUGIN_ID]
//
// Drives any CLAP plug-in file through the project's CLAP test host, as a
// check of the host itself against plug-ins made elsewhere: lists the
// plug-ins, creates one (the one named, or the first), lists its parameters
// with their texts, activates it at 48 kHz, plays two seconds of a loud
// tone through it with a parameter change at a mid-block frame, and saves
// and restores its state through streams of 4096 bytes and of one byte per
// call. Prints what it found; exits 1 when the plug-in cannot be loaded or
// created, refuses to activate, or plays non-finite samples, or silence
// where audio is expected. State results are reported, not judged: they
// describe the plug-in.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/clap_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 480;
constexpr uint32_t kBlocks = 200;

int fail(const std::string& what) {
    std::fprintf(stderr, "clap_check: FAIL: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [PLUGIN_ID]\n", argv[0]);
        return 2;
    }
    std::string error;
    std::unique_ptr<testhost::ClapModule> module = testhost::ClapModule::open(argv[1], error);
    if (!module) return fail(std::string(argv[1]) + ": " + error);
    const clap::PluginFactory* factory = module->pluginFactory();
    if (factory == nullptr) return fail("no plug-in factory");
    const uint32_t count = factory->get_plugin_count(factory);
    std::printf("%s: %u plug-in(s)\n", argv[1], count);
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        const clap::PluginDescriptor* d = factory->get_plugin_descriptor(factory, i);
        if (d != nullptr)
            std::printf("  %s  %s (%s)\n", d->id, d->name, d->vendor ? d->vendor : "");
    }
    const std::string id = argc == 3 ? argv[2] : "";
    std::unique_ptr<testhost::ClapInstance> instance =
        testhost::ClapInstance::create(*module, id, error);
    if (!instance) return fail(error);
    std::printf("created %s\n", instance->plugin()->desc->id);

    const uint32_t parameters = instance->paramCount();
    std::printf("%u parameters\n", parameters);
    clap::Id changed = clap::kInvalidId;
    double changedTo = 0;
    for (uint32_t i = 0; i < parameters; ++i) {
        clap::ParamInfo info{};
        if (!instance->paramInfo(i, info))
            return fail("get_info refused index " + std::to_string(i));
        double value = 0;
        instance->value(info.id, value);
        if (i < 12) {
            std::printf("  %-24s %10g  '%s'\n", info.name, value,
                        instance->text(info.id, value).c_str());
        }
        // The first automatable continuous parameter is moved mid-block.
        if (changed == clap::kInvalidId && (info.flags & clap::kParamIsAutomatable) != 0 &&
            (info.flags & (clap::kParamIsStepped | clap::kParamIsReadonly)) == 0 &&
            info.max_value > info.min_value) {
            changed = info.id;
            changedTo = info.min_value + 0.7 * (info.max_value - info.min_value);
        }
    }

    if (!instance->activate(kRate, 1, kBlock)) return fail("activate refused");
    std::printf("latency %u, tail %u\n", instance->latency(), instance->tail());
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    double inputEnergy = 0, outputEnergy = 0;
    for (uint32_t block = 0; block < kBlocks; ++block) {
        for (uint32_t i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(block * kBlock + i) / kRate;
            left[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
            right[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 660 * t));
            inputEnergy += left[i] * left[i] + right[i] * right[i];
        }
        std::vector<testhost::ClapParamEvent> events;
        if (block == kBlocks / 2 && changed != clap::kInvalidId) {
            events.push_back({kBlock / 3, changed, changedTo});
        }
        const int32_t status = instance->process(channels, channels, kBlock, events);
        if (status == clap::kProcessError) return fail("process returned an error");
        for (uint32_t i = 0; i < kBlock; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
                return fail("non-finite output in block " + std::to_string(block));
            }
            outputEnergy += left[i] * left[i] + right[i] * right[i];
        }
    }
    std::printf("played %u blocks: input energy %.1f, output energy %.1f, %zu output events\n",
                kBlocks, inputEnergy, outputEnergy, instance->outputEvents().size());
    if (!(outputEnergy > 0)) return fail("the output is silent");
    if (changed != clap::kInvalidId) {
        double value = 0;
        instance->value(changed, value);
        std::printf("parameter %u moved to %g by an event at frame %u: reads %g\n", changed,
                    changedTo, kBlock / 3, value);
    }

    std::vector<uint8_t> whole, bytewise;
    const bool savedWhole = instance->saveState(whole);
    const bool savedBytewise = instance->saveState(bytewise, 1);
    std::printf("state: %s (%zu bytes) in pieces of 4096; %s (%zu bytes) one byte per call; %s\n",
                savedWhole ? "saved" : "refused", whole.size(), savedBytewise ? "saved" : "refused",
                bytewise.size(), whole == bytewise ? "the same bytes" : "DIFFERENT bytes");
    std::printf("state: loading it back one byte per call: %s\n",
                instance->loadState(whole, 1) ? "accepted" : "refused");
    instance->deactivate();
    std::printf("clap_check: OK\n");
    return 0;
}
