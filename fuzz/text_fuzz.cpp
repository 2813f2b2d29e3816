// Text entry with arbitrary text: effString2Parameter either refuses the
// text and leaves the value exactly as it was, or stores a value within
// 0..1. Either way, the text then displayed, typed back as a host's text
// field offers it (with and without the unit), must set the value it shows.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_session.h"

namespace {

void typeBack(fuzzing::FuzzSession& session, int32_t index, const std::string& text) {
    vst2::AEffect* effect = session.effect();
    const float before = effect->getParameter(effect, index);
    std::string copy = text;
    if (session.dispatch(vst2::effString2Parameter, index, 0, copy.data()) != 1) {
        fuzzing::fuzzFail("a displayed text was refused:", text);
    }
    const zor::ParameterInfo& info = session.plugin().parameters[static_cast<size_t>(index)];
    if (!fuzzing::sameShownValue(info, before, effect->getParameter(effect, index))) {
        fuzzing::fuzzFail("a displayed text set another value:", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::ByteReader reader(data, size);
    const int32_t index = reader.between(-1, 12);
    const float start = static_cast<float>(reader.byte()) / 255.0f;
    std::string text = reader.rest();

    fuzzing::FuzzSession session;
    vst2::AEffect* effect = session.effect();
    const bool valid = index >= 0 && index < effect->numParams;
    if (valid) effect->setParameter(effect, index, start);
    const float before = valid ? effect->getParameter(effect, index) : 0.0f;

    const intptr_t accepted = session.dispatch(vst2::effString2Parameter, index, 0, text.data());
    session.checkParameterRange();
    if (!valid) {
        if (accepted != 0) fuzzing::fuzzFail("a text was accepted for a missing parameter");
        return 0;
    }
    const float after = effect->getParameter(effect, index);
    if (accepted == 0 && std::memcmp(&before, &after, sizeof before) != 0) {
        fuzzing::fuzzFail("a refused text changed the value");
    }

    const std::string shown = session.boundedText(vst2::effGetParamDisplay, index);
    const std::string unit = session.boundedText(vst2::effGetParamLabel, index);
    typeBack(session, index, shown);
    if (!unit.empty()) typeBack(session, index, shown + " " + unit);
    return 0;
}
