// The built TarnComp.so in the test host, as the tests that play audio
// through it need it. Loading failures are reported as test failures and
// leave `instance` null.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/vst_host.h"
#include "support/module_path.h"

namespace testsupport {

struct HostedTarnComp {
    std::unique_ptr<testhost::Module> module;
    std::unique_ptr<testhost::Instance> instance;
};

// Loaded and created, not yet configured or switched on.
inline HostedTarnComp loadTarnComp() {
    HostedTarnComp hosted;
    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    hosted.module = testhost::Module::open(testsupport::modulePath(), error, &detail);
    if (!hosted.module) {
        ADD_FAILURE() << "cannot load " << testsupport::modulePath() << ": "
                      << testhost::describe(error) << " " << detail;
        return hosted;
    }
    hosted.instance = testhost::Instance::create(*hosted.module, testhost::HostScript{}, error);
    if (!hosted.instance) {
        ADD_FAILURE() << "cannot create an instance: " << testhost::describe(error);
    }
    return hosted;
}

// Switched on at `rate` with 512-frame blocks and the given normalised
// parameter values set beforehand, so the first block starts at them
// without a glide.
inline HostedTarnComp openTarnComp(const std::vector<std::pair<int32_t, float>>& parameters = {},
                                   float rate = 44100.0f) {
    HostedTarnComp hosted = loadTarnComp();
    if (!hosted.instance) return hosted;
    hosted.instance->setSampleRate(rate);
    hosted.instance->setBlockSize(512);
    for (const auto& [index, value] : parameters) hosted.instance->setParameter(index, value);
    hosted.instance->setMains(true);
    return hosted;
}

}  // namespace testsupport
