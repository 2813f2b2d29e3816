// The VST 3 component on what a careless or hostile host may send: a state
// stream of arbitrary bytes that moves any number of bytes per call, then
// blocks whose parameter changes carry any identifier, offset, order and
// value, some blocks without samples or buffers. Whatever comes, every call
// answers, the output stays finite, and the state saved at the end loads
// back into a fresh instance as the same bytes.
//
// Input: byte 0 the stream's bytes per call (0: all), bytes 1-2 the state's
// length, then the state, then per block: its length, a flag byte (no
// buffers, controller write) and its changes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_session.h"
#include "host/vst3_host.h"
#include "vst3/component.h"

namespace {

const zor::Vst3ClassDescription kDescription = {
    vst3::makeUid(1, 2, 3, 4), "Fuzzed",     "",      "", "", "Fx", "0",
    &tarn::createTarnComp,     tarn::kPower, nullptr,
};

// A component wrapped so that it is released however the run ends.
struct Held {
    zor::Vst3Component* component = zor::createVst3Component(kDescription);
    Held() {
        if (component == nullptr) fuzzing::fuzzFail("no component");
        component->addRef();
    }
    ~Held() { component->release(); }
};

std::vector<uint8_t> saveState(zor::Vst3Component& component) {
    vst3host::MemoryStream stream;
    if (component.getState(&stream) != vst3::kResultOk) fuzzing::fuzzFail("getState failed");
    return stream.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader reader(data, size);
    Held held;
    zor::Vst3Component& component = *held.component;

    const int32_t perCall = reader.between(0, 16);
    const int32_t stateBytes = reader.between(0, 1023);
    std::vector<uint8_t> state;
    for (int32_t i = 0; i < stateBytes && !reader.empty(); ++i) state.push_back(reader.byte());
    vst3host::MemoryStream stream(state, perCall);
    component.setState(&stream);

    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 44100.0};
    if (reader.byte() % 4 != 0) component.setupProcessing(setup);
    component.setActive(1);

    constexpr int32_t kMaxFrames = 256;
    float left[kMaxFrames];
    float right[kMaxFrames];
    vst3host::ParameterChanges changes;
    vst3host::ParameterChanges outputs;
    for (int block = 0; block < 8 && !reader.empty(); ++block) {
        const int32_t frames = reader.between(0, kMaxFrames);
        const uint8_t flags = reader.byte();
        changes.clear();
        outputs.clear();
        const int32_t count = reader.between(0, 12);
        for (int32_t c = 0; c < count; ++c) {
            // Mostly the identifiers that exist, sometimes any.
            const uint8_t pick = reader.byte();
            vst3::ParamID id = pick % 16;
            if (id == 12) id = zor::kVst3BypassId;
            if (id == 13) id = zor::kVst3ProgramId;
            if (pick >= 240) id = reader.word();
            const int32_t offset = reader.between(-8, kMaxFrames + 8);
            const double value = (flags & 4) != 0 ? reader.awkwardFloat() : reader.byte() / 255.0;
            changes.add(id, offset, value);
            if ((flags & 2) != 0) component.setParamNormalized(id, value);
        }
        for (int32_t i = 0; i < kMaxFrames; ++i) {
            left[i] = 0.5f * std::sin(0.05f * static_cast<float>(i + block * kMaxFrames));
            right[i] = -left[i];
        }
        float* channels[2] = {left, right};
        vst3::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        vst3::ProcessData process{};
        process.symbolicSampleSize = vst3::kSample32;
        process.numSamples = frames;
        const bool buffers = (flags & 1) == 0;
        process.numInputs = buffers ? 1 : 0;
        process.numOutputs = buffers ? 1 : 0;
        process.inputs = buffers ? &bus : nullptr;
        process.outputs = buffers ? &bus : nullptr;
        process.inputParameterChanges = &changes;
        process.outputParameterChanges = &outputs;
        if (component.process(process) != vst3::kResultOk) fuzzing::fuzzFail("process refused");
        for (int32_t i = 0; buffers && i < frames; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
                fuzzing::fuzzFail("non-finite output");
            }
        }
        for (int32_t q = 0; q < outputs.getParameterCount(); ++q) {
            vst3::IParamValueQueue* queue = outputs.getParameterData(q);
            for (int32_t p = 0; p < queue->getPointCount(); ++p) {
                int32_t offset = 0;
                double value = 0.0;
                queue->getPoint(p, offset, value);
                if (!(value >= 0.0 && value <= 1.0) || offset < 0 ||
                    (frames > 0 && offset >= frames)) {
                    fuzzing::fuzzFail("an output change out of range");
                }
            }
        }
    }

    const std::vector<uint8_t> saved = saveState(component);
    Held fresh;
    vst3host::MemoryStream again(saved, perCall);
    if (fresh.component->setState(&again) != vst3::kResultOk) {
        fuzzing::fuzzFail("a saved state was refused");
    }
    if (saveState(*fresh.component) != saved) fuzzing::fuzzFail("a reloaded state differs");
    return 0;
}
