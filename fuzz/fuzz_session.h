// One TarnComp instance created in-process through the framework's entry
// code, driven through its AEffect exactly as a host drives a loaded module
// (dispatcher, setParameter, getParameter, processReplacing). Linking the
// plug-in into the fuzzer instead of loading the module lets the fuzzer see
// the coverage of the plug-in's own code.
//
// A broken expectation is reported with fuzzFail, which prints the reason
// and aborts, so the fuzzer keeps the input that caused it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/vst2_abi.h"

namespace fuzzing {

[[noreturn]] void fuzzFail(const char* what, const std::string& detail = std::string());

class FuzzSession {
public:
    FuzzSession();  // created, 48 kHz, 256-frame blocks, switched on
    ~FuzzSession();
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    zor::Plugin& plugin() const { return *static_cast<zor::Plugin*>(effect_->object); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // The display text or unit through a buffer with room to spare; fails
    // when the plug-in writes past its 31 characters and the terminator.
    std::string boundedText(int32_t opcode, int32_t index);
    std::vector<uint8_t> chunk();
    bool setChunk(const std::vector<uint8_t>& bytes);
    // Fails when a parameter reads outside 0..1 (or NaN).
    void checkParameterRange();

    // One block of `frames` frames (at most kMaxFrames) from `input`
    // (2 x frames samples, left then right), output into `output`.
    static constexpr int32_t kMaxFrames = 4096;
    void process(const float* input, float* output, int32_t frames);

private:
    vst2::AEffect* effect_ = nullptr;
};

// Whether the value a text was typed back to is the value the text showed:
// the same step of a stepped parameter, or within half a unit of the last
// decimal the display shows.
bool sameShownValue(const zor::ParameterInfo& info, float shownNormalized, float typedNormalized);

}  // namespace fuzzing
