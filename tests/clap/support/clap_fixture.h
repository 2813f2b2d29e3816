// TarnComp.clap in the CLAP test host, as the CLAP tests use it, and the
// VST 2 module beside it for comparisons. Loading failures are test
// failures and leave the instance null.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/clap_host.h"
#include "tools/golden_render/test_signal.h"

namespace claptest {

inline std::string clapPath() {
    const char* chosen = std::getenv("TARNCOMP_TEST_CLAP");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen)
                                                : std::string(TARNCOMP_CLAP_PATH);
}

struct HostedClap {
    std::unique_ptr<testhost::ClapModule> module;
    std::unique_ptr<testhost::ClapInstance> instance;
};

// Loaded and initialised, not yet active.
inline HostedClap loadClap() {
    HostedClap hosted;
    std::string error;
    hosted.module = testhost::ClapModule::open(clapPath(), error);
    if (!hosted.module) {
        ADD_FAILURE() << "cannot load " << clapPath() << ": " << error;
        return hosted;
    }
    hosted.instance = testhost::ClapInstance::create(*hosted.module, "", error);
    if (!hosted.instance) ADD_FAILURE() << "cannot create the plug-in: " << error;
    return hosted;
}

// Active at `rate` with blocks of up to `maxFrames`.
inline HostedClap openClap(double rate = 48000.0, uint32_t maxFrames = 4096) {
    HostedClap hosted = loadClap();
    if (hosted.instance && !hosted.instance->activate(rate, 1, maxFrames)) {
        ADD_FAILURE() << "activate refused";
        hosted.instance.reset();
    }
    return hosted;
}

// Stereo output of a render.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// The golden test signal, made once per length.
const golden::StereoSignal& testSignal(int64_t frames);

}  // namespace claptest
