/*
 * Creates one plug-in instance inside the fuzzer and drives it through its AEffect function
 * pointers, turning a broken expectation into an abort. The constructor opens the effect, sets
 * sample rate and block size and then switches it on; the destructor switches it off and closes
 * it. Opcodes go through dispatch, while parameter reads and audio call the effect directly.
 * sameShownValue needs no session: it only compares two normalized values under one parameter's
 * description.
 */
#include "fuzz/fuzz_session.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressor/plugin_tarncomp.h"

namespace fuzzing {
namespace {

// The host side: a VST 2.4 host that has no time information to give and
// ignores the plug-in's automation reports.
intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The number of discrete steps, or 0 for a continuous parameter, which tells sameShownValue to
// compare plain values instead of step indices.
int32_t stepsOf(const zor::ParameterInfo& info) {
    if (info.kind == zor::ParameterKind::Toggle) return 2;
    if (info.kind == zor::ParameterKind::Choice) return static_cast<int32_t>(info.choices.size());
    return 0;
}

}  // namespace

void fuzzFail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz expectation failed: %s %s\n", what, detail.c_str());
    std::abort();
}

FuzzSession::FuzzSession() {
    effect_ = zor::createEffect(&hostCallback, &tarn::createTarnComp);
    // This check must come before the first dispatch, which dereferences effect_.
    if (effect_ == nullptr) fuzzFail("the entry code refused to create the plug-in");
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(vst2::effSetBlockSize, 0, 256);
    dispatch(vst2::effMainsChanged, 0, 1);
}

FuzzSession::~FuzzSession() {
    dispatch(vst2::effMainsChanged, 0, 0);
    dispatch(vst2::effClose);
}

intptr_t FuzzSession::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string FuzzSession::boundedText(int32_t opcode, int32_t index) {
    constexpr size_t kRoom = 32;  // 31 characters and the terminator
    char buffer[kRoom + 32];
    // The pattern makes an overrun visible: a changed byte among the last 32 means the text left
    // its room.
    std::memset(buffer, 0x5a, sizeof buffer);
    buffer[0] = '\0';  // what a request that writes nothing leaves
    dispatch(opcode, index, 0, buffer);
    for (size_t i = kRoom; i < sizeof buffer; ++i) {
        if (buffer[i] != 0x5a) fuzzFail("a text ran past its 32-byte buffer");
    }
    // Without a terminator in the first 32 bytes, the string constructor below would read on
    // through the fill pattern.
    if (std::memchr(buffer, 0, kRoom) == nullptr) fuzzFail("a text without its terminator");
    return std::string(buffer);
}

std::vector<uint8_t> FuzzSession::chunk() {
    void* data = nullptr;
    const intptr_t size = dispatch(vst2::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) fuzzFail("no state chunk");
    // The chunk is memory the plug-in owns, so it is copied out and the result does not depend on
    // later calls.
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool FuzzSession::setChunk(const std::vector<uint8_t>& bytes) {
    return dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(bytes.size()),
                    const_cast<uint8_t*>(bytes.data())) == 1;
}

void FuzzSession::checkParameterRange() {
    for (int32_t i = 0; i < effect_->numParams; ++i) {
        const float value = effect_->getParameter(effect_, i);
        // Comparisons with NaN are false, so the negated form rejects NaN as well.
        if (!(value >= 0.0f && value <= 1.0f)) {
            fuzzFail("parameter outside 0..1", std::to_string(i) + " = " + std::to_string(value));
        }
    }
}

void FuzzSession::process(const float* input, float* output, int32_t frames) {
    if (frames < 0 || frames > kMaxFrames) fuzzFail("a block the session cannot hold");
    // Both channels lie in one array: with 256 frames, right starts at sample 256.
    float* inputs[2] = {const_cast<float*>(input), const_cast<float*>(input) + frames};
    float* outputs[2] = {output, output + frames};
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

bool sameShownValue(const zor::ParameterInfo& info, float shownNormalized, float typedNormalized) {
    const int32_t steps = stepsOf(info);
    if (steps > 0) {
        return zor::choiceIndex(shownNormalized, steps) == zor::choiceIndex(typedNormalized, steps);
    }
    const float shown = info.toPlain(shownNormalized);
    const float typed = info.toPlain(typedNormalized);
    // With precision 1 the half unit is 0.05. At a shown value of -20 the slack is 0.00005 +
    // 0.00008, so a typed value may differ by about 0.05013; the slack absorbs float rounding.
    const float halfUnit = 0.5f * std::pow(10.0f, -static_cast<float>(info.precision));
    const float slack = halfUnit * 1e-3f + 4e-6f * std::fabs(shown);
    return std::fabs(typed - shown) <= halfUnit + slack;
}

}  // namespace fuzzing
