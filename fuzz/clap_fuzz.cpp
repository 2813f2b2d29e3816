// TarnComp.clap's adapter on arbitrary input, linked in and driven through
// the CLAP test host: the first byte picks what the host sends.
//   state: the bytes as a state stream that moves a few bytes per call;
//          whatever loads, every value stays in its range, a block plays
//          finite samples, and the state saved then loads back and saves
//          as the same bytes;
//   events: blocks of any length with parameter events of any time, id,
//          type and value, in any order; the output stays finite and every
//          value in its range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_abi.h"
#include "fuzz/byte_reader.h"
#include "host/clap_host.h"

extern "C" const clap::PluginEntry clap_entry;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "clap_fuzz: %s\n", what);
    std::abort();
}

std::unique_ptr<testhost::ClapInstance> makeInstance(const testhost::ClapModule& module) {
    std::string error;
    std::unique_ptr<testhost::ClapInstance> instance =
        testhost::ClapInstance::create(module, "", error);
    if (!instance) fail("no plug-in");
    return instance;
}

void checkRanges(const testhost::ClapInstance& instance) {
    for (clap::Id id = 0; id < instance.paramCount(); ++id) {
        clap::ParamInfo info{};
        double value = 0;
        if (!instance.paramInfo(id, info) || !instance.value(id, value))
            fail("a parameter vanished");
        if (!(value >= info.min_value && value <= info.max_value)) fail("a value left its range");
    }
}

void playBlock(testhost::ClapInstance& instance, uint32_t frames,
               const std::vector<testhost::ClapParamEvent>& events) {
    std::vector<float> left(frames), right(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        left[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        right[i] = 0.25f * std::cos(0.03f * static_cast<float>(i));
    }
    float* channels[2] = {left.data(), right.data()};
    if (instance.process(channels, channels, frames, events) != clap::kProcessContinue) {
        fail("an active plug-in refused a block");
    }
    for (uint32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) fail("non-finite output");
    }
}

void fuzzState(const testhost::ClapModule& module, fuzzing::ByteReader& reader, const uint8_t* data,
               size_t size) {
    const uint64_t perCall = 1 + reader.byte() % 16;
    const size_t used = size > 2 ? 2 : size;
    const std::vector<uint8_t> bytes(data + used, data + size);
    auto instance = makeInstance(module);
    instance->loadState(bytes, perCall);
    checkRanges(*instance);
    std::vector<uint8_t> saved;
    if (!instance->saveState(saved, perCall)) fail("saving failed");
    if (!instance->activate(48000.0, 1, 256)) fail("activation failed");
    playBlock(*instance, 256, {});

    auto other = makeInstance(module);
    if (!other->loadState(saved, 1)) fail("a saved state was refused");
    std::vector<uint8_t> again;
    if (!other->saveState(again, 3) || again != saved) fail("a reloaded state saved other bytes");
}

void fuzzEvents(const testhost::ClapModule& module, fuzzing::ByteReader& reader) {
    auto instance = makeInstance(module);
    if (!instance->activate(44100.0, 1, 512)) fail("activation failed");
    while (!reader.empty()) {
        const auto frames = static_cast<uint32_t>(reader.between(0, 700));
        const int count = reader.byte() % 24;
        std::vector<testhost::ClapParamEvent> events;
        for (int i = 0; i < count; ++i) {
            testhost::ClapParamEvent event{0, 0, 0.0};
            event.time =
                reader.byte() < 240 ? static_cast<uint32_t>(reader.between(0, 720)) : reader.word();
            event.id =
                reader.byte() < 250 ? static_cast<clap::Id>(reader.between(0, 13)) : reader.word();
            const uint8_t how = reader.byte();
            event.value = how < 128   ? static_cast<double>(reader.byte()) / 51.0
                          : how < 200 ? static_cast<double>(reader.awkwardFloat())
                                      : static_cast<double>(reader.anyBits()) * 1e300;
            if (reader.byte() >= 240) event.type = static_cast<uint16_t>(reader.between(0, 14));
            if (reader.byte() >= 250) event.space = 1;
            if (reader.byte() >= 250) event.size = reader.byte();
            events.push_back(event);
        }
        playBlock(*instance, frames, events);
        checkRanges(*instance);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<testhost::ClapModule> module = [] {
        std::string error;
        auto made = testhost::ClapModule::linked(clap_entry, error);
        if (!made) fail("the entry refused");
        return made;
    }();
    fuzzing::ByteReader reader(data, size);
    if (reader.byte() % 2 == 0) {
        fuzzState(*module, reader, data, size);
    } else {
        fuzzEvents(*module, reader);
    }
    return 0;
}
