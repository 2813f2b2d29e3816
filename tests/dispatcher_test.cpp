// The dispatcher as a host sees it: the built module for the compressor's
// own answers, the test plug-in for the framework behaviour that depends on
// a plug-in's configuration (MIDI, programs, prepare/reset, close).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/allocation_failures.h"
#include "framework/plugin.h"
#include "host/vst_host.h"
#include "support/module_path.h"
#include "support/test_plugin.h"

namespace {

using testhost::Instance;
using testhost::LoadError;
using testhost::Module;
using testsupport::CallKind;
using testsupport::TestPluginConfig;

// A write shows up only where it differs from this value. The terminating zero always does, so
// even an empty text leaves a trace.
constexpr char kSentinel = 'x';
// Much longer than the longest limit checked below, 31 characters plus a zero, so there is
// sentinel left after the text to inspect.
constexpr size_t kBufferBytes = 256;

// A host buffer pre-filled with a sentinel, to see exactly which bytes a
// request wrote.
struct TextBuffer {
    char bytes[kBufferBytes];
    TextBuffer() { std::memset(bytes, kSentinel, sizeof bytes); }
    // True while no byte differs from the sentinel, which is how the range tests prove that a
    // refused request left the host's memory alone.
    bool untouched() const {
        for (char byte : bytes) {
            if (byte != kSentinel) return false;
        }
        return true;
    }
    // The text is followed by exactly one zero byte and then the sentinel.
    std::string boundedText() const {
        // The search is bounded by the array, so a request that forgets the terminator yields a
        // readable marker instead of a read past the end.
        const void* zero = std::memchr(bytes, '\0', sizeof bytes);
        if (zero == nullptr) return "<no terminator>";
        const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
        // For "Tarn Comp" the zero sits at index 9 and the byte at index 10 must still be the
        // sentinel. A text whose zero is the last byte of the array has no following byte to
        // check.
        if (length + 1 < sizeof bytes && bytes[length + 1] != kSentinel) return "<wrote past zero>";
        return std::string(bytes, length);
    }
};

// The module is opened once for the suite, while every test gets its own instance, so a program or
// parameter changed in one test cannot reach the next. Tests that expect default values rely on
// that.
class TarnCompDispatcher : public testing::Test {
protected:
    static void SetUpTestSuite() {
        LoadError error = LoadError::None;
        // release() hands ownership to the raw static pointer, which TearDownTestSuite must
        // delete.
        module_ = Module::open(testsupport::modulePath(), error).release();
        ASSERT_NE(module_, nullptr) << testhost::describe(error);
    }
    // Runs after the last test's fixture has been destroyed, so no instance_ is left when the
    // module goes. Clearing the pointer keeps it from dangling if the suite is run again.
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    void SetUp() override {
        LoadError error = LoadError::None;
        instance_ = Instance::create(*module_, testhost::HostScript{}, error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
        // instance_ without checking it.
        ASSERT_NE(instance_, nullptr) << testhost::describe(error);
    }
    // The defaults let a test name just the arguments its opcode uses. A request made without ptr
    // therefore hands the plug-in a null pointer.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return instance_->dispatch(opcode, index, value, ptr, opt);
    }

    static Module* module_;
    // Destroyed together with the fixture at the end of each test, and so before the shared module
    // is deleted.
    std::unique_ptr<Instance> instance_;
};

Module* TarnCompDispatcher::module_ = nullptr;

TEST_F(TarnCompDispatcher, DescriptorMatchesTheCompressor) {
    const vst2::AEffect& effect = *instance_->effect();
    EXPECT_EQ(effect.magic, vst2::kEffectMagic);
    EXPECT_EQ(effect.numParams, 12);
    EXPECT_EQ(effect.numPrograms, 7);
    EXPECT_EQ(effect.numInputs, 2);
    EXPECT_EQ(effect.numOutputs, 2);
    // 48 is 16 + 32, the VST 2 bits for replacing processing and for state chunks. The editor,
    // synth and double precision bits must stay clear, which agrees with the null
    // processDoubleReplacing below.
    EXPECT_EQ(effect.flags, 48);
    EXPECT_EQ(effect.initialDelay, 31);
    // The same number has to come back from effGetVendorVersion in the next test, so a version
    // change touches both places.
    EXPECT_EQ(effect.version, 1105);
    EXPECT_EQ(effect.uniqueID, vst2::fourCharCode('V', 'r', 'z', 'k'));
    EXPECT_EQ(effect.ioRatio, 1.0f);
    // With the accumulating and the double precision entry points null, processReplacing is the
    // one audio path a host can call.
    EXPECT_EQ(effect.process, nullptr);
    EXPECT_EQ(effect.processDoubleReplacing, nullptr);
    EXPECT_NE(effect.processReplacing, nullptr);
    EXPECT_NE(effect.setParameter, nullptr);
    EXPECT_NE(effect.getParameter, nullptr);
}

TEST_F(TarnCompDispatcher, AnswersTheOpcodesThatTakeNoBuffer) {
    struct Case {
        const char* label;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        intptr_t expected;
    };
    // Parameters 0 to 11 exist, so 12 and -1 probe both sides of the range. A tail size of 1 is
    // the VST 2 answer for "no tail", since 0 would mean "unknown". The last three rows are
    // opcodes without a handler, which must answer 0.
    const Case cases[] = {
        {"effOpen", vst2::effOpen, 0, 0, 0},
        {"effGetProgram", vst2::effGetProgram, 0, 0, 0},
        {"effGetPlugCategory", vst2::effGetPlugCategory, 0, 0, vst2::kPlugCategEffect},
        {"effGetVendorVersion", vst2::effGetVendorVersion, 0, 0, 1105},
        {"effGetTailSize", vst2::effGetTailSize, 0, 0, 1},
        {"effGetVstVersion", vst2::effGetVstVersion, 0, 0, 2400},
        {"precision 32", vst2::effSetProcessPrecision, 0, vst2::kVstProcessPrecision32, 1},
        {"precision 64", vst2::effSetProcessPrecision, 0, vst2::kVstProcessPrecision64, 0},
        {"MIDI inputs", vst2::effGetNumMidiInputChannels, 0, 0, 0},
        {"MIDI outputs", vst2::effGetNumMidiOutputChannels, 0, 0, 0},
        {"automatable 0", vst2::effCanBeAutomated, 0, 0, 1},
        {"automatable 11", vst2::effCanBeAutomated, 11, 0, 1},
        {"automatable 12", vst2::effCanBeAutomated, 12, 0, 0},
        {"automatable -1", vst2::effCanBeAutomated, -1, 0, 0},
        {"effGetVu", vst2::effGetVu, 0, 0, 0},
        {"effEditOpen", vst2::effEditOpen, 0, 0, 0},
        {"effEditIdle", vst2::effEditIdle, 0, 0, 0},
        {"effSetBypass", vst2::effSetBypass, 0, 1, 0},
        {"effStartProcess", vst2::effStartProcess, 0, 0, 0},
        {"effGetCurrentMidiProgram", vst2::effGetCurrentMidiProgram, 0, 0, 0},
        {"opcode 80", 80, 0, 0, 0},
        {"opcode 1000", 1000, 0, 0, 0},
        {"opcode -1", -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value), c.expected) << c.label;
    }
}

// Reaching the end of the loop is half of the test, because a dereferenced null would end the
// process. The other half is the result each opcode still gives.
TEST_F(TarnCompDispatcher, NoOpcodeDereferencesANullPointer) {
    struct Case {
        const char* label;
        int32_t opcode;
        int32_t index;
        intptr_t expected;
    };
    // The results are not uniform: the effect, vendor, product and indexed program names as well
    // as effProcessEvents answer 1 even with nothing to write to or read from. A 1 therefore
    // confirms that the request is known, not that a text was delivered.
    const Case cases[] = {
        {"effGetProgramName", vst2::effGetProgramName, 0, 0},
        {"effGetParamLabel", vst2::effGetParamLabel, 0, 0},
        {"effGetParamDisplay", vst2::effGetParamDisplay, 0, 0},
        {"effGetParamName", vst2::effGetParamName, 0, 0},
        {"effGetChunk", vst2::effGetChunk, 0, 0},
        {"effSetChunk", vst2::effSetChunk, 0, 0},
        {"effProcessEvents", vst2::effProcessEvents, 0, 1},
        {"effString2Parameter", vst2::effString2Parameter, 1, 0},
        {"effGetProgramNameIndexed", vst2::effGetProgramNameIndexed, 0, 1},
        {"effGetInputProperties", vst2::effGetInputProperties, 0, 0},
        {"effGetOutputProperties", vst2::effGetOutputProperties, 0, 0},
        {"effGetEffectName", vst2::effGetEffectName, 0, 1},
        {"effGetVendorString", vst2::effGetVendorString, 0, 1},
        {"effGetProductString", vst2::effGetProductString, 0, 1},
        {"effCanDo", vst2::effCanDo, 0, 0},
        {"effGetParameterProperties", vst2::effGetParameterProperties, 0, 0},
    };
    for (const Case& c : cases) {
        // 199 is the size of a complete state chunk, as ExchangesTheStateChunk shows. effSetChunk
        // thus gets a plausible size and has to refuse because of the pointer alone.
        EXPECT_EQ(dispatch(c.opcode, c.index, 199, nullptr), c.expected) << c.label;
    }
}

TEST_F(TarnCompDispatcher, OutOfRangeIndicesWriteNothing) {
    struct Case {
        const char* label;
        int32_t opcode;
        int32_t index;
    };
    // Each kind of index is tried just past its end and just below zero: 12 parameters, 7
    // programs, 2 pins per direction. The smallest int32_t also catches index arithmetic that
    // would wrap around.
    const Case cases[] = {
        {"name 12", vst2::effGetParamName, 12},
        {"name -1", vst2::effGetParamName, -1},
        {"label 12", vst2::effGetParamLabel, 12},
        {"label -1", vst2::effGetParamLabel, -1},
        {"display 12", vst2::effGetParamDisplay, 12},
        {"display -1", vst2::effGetParamDisplay, -1},
        {"program name 7", vst2::effGetProgramNameIndexed, 7},
        {"program name -1", vst2::effGetProgramNameIndexed, -1},
        {"input pin 2", vst2::effGetInputProperties, 2},
        {"input pin -1", vst2::effGetInputProperties, -1},
        {"output pin 2", vst2::effGetOutputProperties, 2},
        {"output pin -1", vst2::effGetOutputProperties, -1},
        {"properties 12", vst2::effGetParameterProperties, 12},
        {"properties -1", vst2::effGetParameterProperties, -1},
        {"properties min", vst2::effGetParameterProperties, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        // A new buffer for every case, so a stray write is reported under the label of the request
        // that made it. Pin and parameter properties are structures, but the dispatcher takes a
        // void pointer and the raw bytes serve as well.
        TextBuffer buffer;
        EXPECT_EQ(dispatch(c.opcode, c.index, 0, buffer.bytes), 0) << c.label;
        EXPECT_TRUE(buffer.untouched()) << c.label;
    }
    TextBuffer text;
    std::strcpy(text.bytes, "5");
    // Parameter 0 is the witness here: an index of -1 that was clamped to the start of the list
    // instead of refused could store its value there.
    const float before = instance_->getParameter(0);
    EXPECT_EQ(dispatch(vst2::effString2Parameter, 12, 0, text.bytes), 0);
    EXPECT_EQ(dispatch(vst2::effString2Parameter, -1, 0, text.bytes), 0);
    EXPECT_EQ(instance_->getParameter(0), before);
}

TEST_F(TarnCompDispatcher, WritesBoundedTexts) {
    struct Case {
        const char* label;
        int32_t opcode;
        int32_t index;
        intptr_t result;
        const char* text;
    };
    // The result and the text are separate answers. Parameter names, labels and displays and the
    // current program name return 0 although they write a text, while the indexed program name
    // returns 1. The displays are those of an untouched instance.
    const Case cases[] = {
        {"effect name", vst2::effGetEffectName, 0, 1, "Tarn Comp"},
        {"vendor", vst2::effGetVendorString, 0, 1, "Korvane"},
        {"product", vst2::effGetProductString, 0, 1, "Tarn Comp"},
        {"program name", vst2::effGetProgramName, 0, 0, "Classic Tarn"},
        {"program 3", vst2::effGetProgramNameIndexed, 3, 1, "Parallel Smash"},
        {"program 6", vst2::effGetProgramNameIndexed, 6, 1, "Dual Mono"},
        {"name 0", vst2::effGetParamName, 0, 0, "Volume"},
        {"name 11", vst2::effGetParamName, 11, 0, "Broken Mtr"},
        {"label 2", vst2::effGetParamLabel, 2, 0, "s"},
        {"label 5", vst2::effGetParamLabel, 5, 0, "ms"},
        {"empty label", vst2::effGetParamLabel, 0, 0, ""},
        {"display 4", vst2::effGetParamDisplay, 4, 0, "On"},
        {"display 7", vst2::effGetParamDisplay, 7, 0, "Link"},
    };
    for (const Case& c : cases) {
        TextBuffer buffer;
        EXPECT_EQ(dispatch(c.opcode, c.index, 0, buffer.bytes), c.result) << c.label;
        // On a missing terminator or an overrun boundedText returns a marker, so the failure
        // message says what went wrong rather than just showing a wrong name.
        EXPECT_EQ(buffer.boundedText(), c.text) << c.label;
    }
}

TEST_F(TarnCompDispatcher, ProgramSelectionIgnoresIndicesOutsideTheList) {
    TextBuffer name;
    // effSetProgram carries the program number in value, not in index.
    dispatch(vst2::effSetProgram, 0, 3);
    EXPECT_EQ(instance_->program(), 3);
    // Beside the two neighbours of the range 0 to 6, the largest intptr_t checks the full width of
    // the argument: on a 64-bit build it would become -1 if cut to 32 bits before the range check.
    for (intptr_t bad : {intptr_t{7}, intptr_t{-1}, std::numeric_limits<intptr_t>::max()}) {
        dispatch(vst2::effSetProgram, 0, bad);
        EXPECT_EQ(instance_->program(), 3) << bad;
    }
    dispatch(vst2::effGetProgramName, 0, 0, name.bytes);
    EXPECT_EQ(name.boundedText(), "Parallel Smash");
    // Program 3 sets mix (parameter 8) to 45 %.
    EXPECT_FLOAT_EQ(instance_->getParameter(8), 0.45f);
}

TEST_F(TarnCompDispatcher, AnswersTheCapabilityTable) {
    struct Case {
        const char* text;
        intptr_t expected;
    };
    // In VST 2 the answer 1 means yes, -1 means a definite no and 0 means "don't know". The match
    // is exact: "bypass" gets its -1, but "Bypass" and a known word with a trailing blank fall
    // through to 0, as does the empty text.
    const Case cases[] = {
        {"receiveVstEvents", -1},
        {"receiveVstMidiEvent", -1},
        {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1},
        {"receiveVstTimeInfo", 1},
        {"bypass", -1},
        {"offline", -1},
        {"Bypass", 0},
        {"receiveVstTimeInfo ", 0},
        {"", 0},
        {"plugAsChannelInsert", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(instance_->canDo(c.text), c.expected) << c.text;
}

TEST_F(TarnCompDispatcher, DescribesItsPins) {
    struct Case {
        int32_t opcode;
        int32_t index;
        const char* label;
        const char* shortLabel;
        int32_t flags;
    };
    // Flag 1 marks an active pin and 2 the start of a stereo pair, so the first pin of each pair
    // reports 3 and its partner 1.
    const Case cases[] = {
        {vst2::effGetInputProperties, 0, "In 1", "In1", 3},
        {vst2::effGetInputProperties, 1, "In 2", "In2", 1},
        {vst2::effGetOutputProperties, 0, "Out 1", "Out1", 3},
        {vst2::effGetOutputProperties, 1, "Out 2", "Out2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vst2::VstPinProperties pin;
        // Filling the structure with a non-zero pattern first proves that the plug-in sets every
        // field checked below, including the reserved bytes, and does not count on the host having
        // cleared them.
        std::memset(&pin, 0xAB, sizeof pin);
        EXPECT_EQ(dispatch(c.opcode, c.index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.flags, c.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        for (char byte : pin.future) EXPECT_EQ(byte, 0);
    }
}

TEST_F(TarnCompDispatcher, DescribesEveryParameter) {
    struct Case {
        const char* label;
        const char* shortLabel;
        int32_t flags;
        int32_t minInteger;
        int32_t maxInteger;
    };
    // Stepped parameters carry both flags, the integer range and the integer step. The step
    // expectation further down compares against exactly this combination.
    constexpr int32_t kStepped =
        vst2::kVstParameterUsesIntegerMinMax | vst2::kVstParameterUsesIntStep;
    // The position in the table is the parameter index. Short labels keep 7 characters plus a
    // zero, cut without regard to words: "Threshold" becomes "Thresho" and "Broken Mtr" becomes
    // "Broken " with its blank. The largest integer is the number of choices minus one, so the
    // three stereo modes give 2.
    const Case cases[12] = {
        {"Volume", "Volume", 0, 0, 0},
        {"Threshold", "Thresho", 0, 0, 0},
        {"Release", "Release", 0, 0, 0},
        {"Input", "Input", 0, 0, 0},
        {"Power", "Power", vst2::kVstParameterIsSwitch, 0, 0},
        {"Attack", "Attack", 0, 0, 0},
        {"SC HPF", "SC HPF", kStepped, 0, 5},
        {"Stereo", "Stereo", kStepped, 0, 2},
        {"Mix", "Mix", 0, 0, 0},
        {"GR Meter", "GR Mete", 0, 0, 0},
        {"Oversample", "Oversam", kStepped, 0, 1},
        {"Broken Mtr", "Broken ", vst2::kVstParameterIsSwitch, 0, 0},
    };
    for (int32_t index = 0; index < 12; ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.label);
        vst2::VstParameterProperties properties;
        std::memset(&properties, 0xAB, sizeof properties);
        EXPECT_EQ(dispatch(vst2::effGetParameterProperties, index, 0, &properties), 1);
        EXPECT_STREQ(properties.label, c.label);
        EXPECT_STREQ(properties.shortLabel, c.shortLabel);
        EXPECT_EQ(properties.flags, c.flags);
        EXPECT_EQ(properties.minInteger, c.minInteger);
        EXPECT_EQ(properties.maxInteger, c.maxInteger);
        // Only stepped parameters have a step of 1. Switches have a flag of their own and report
        // 0, like the continuous ones.
        const int32_t step = c.flags == kStepped ? 1 : 0;
        EXPECT_EQ(properties.stepInteger, step);
        EXPECT_EQ(properties.largeStepInteger, step);
        EXPECT_EQ(properties.stepFloat, 0.0f);
        EXPECT_EQ(properties.displayIndex, 0);
        EXPECT_EQ(properties.categoryLabel[0], 0);
    }
}

TEST_F(TarnCompDispatcher, TakesParameterValuesAsText) {
    struct Case {
        const char* label;
        int32_t index;
        const char* text;
        bool accepted;
        float normalizedAfter;  // checked when accepted
    };
    // A choice is matched by name, ignoring case and a trailing blank, and never by its number, so
    // "2" is refused although it is a valid position. Numbers may be followed by a unit: "12.5 dB"
    // gives 12.5 / 16 = 0.78125. Values beyond the range, including infinity and -1e300, are
    // clamped to the nearer end, while "nan" and texts without a number are refused.
    const Case cases[] = {
        {"choice name", 7, "M/S", true, 1.0f},
        {"choice name other case", 7, "m/s", true, 1.0f},
        {"choice index as number", 7, "2", false, 0.0f},
        {"choice name with blank after it", 7, "M/S ", true, 1.0f},
        {"choice name with suffix", 7, "M/S x", false, 0.0f},
        {"number with unit", 1, "12.5 dB", true, 12.5f / 16.0f},
        {"unit alone", 1, "dB", false, 0.0f},
        {"empty text", 1, "", false, 0.0f},
        {"not a number", 1, "nan", false, 0.0f},
        {"above range", 1, "99", true, 1.0f},
        {"infinity", 1, "inf", true, 1.0f},
        {"beyond float range", 3, "-1e300", true, 0.0f},
        {"toggle by number", 4, "0", true, 0.0f},
        {"geometric", 5, "50", true, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // 0.25 differs from every value an accepted text leads to, so storing nothing and storing
        // the right value cannot be confused.
        instance_->setParameter(c.index, 0.25f);
        EXPECT_EQ(instance_->setParameterText(c.index, c.text), c.accepted);
        if (c.accepted) {
            // An accepted text passes through a conversion to the normalized range, hence the
            // tolerance. A refused one must leave the stored value exactly as it was.
            EXPECT_NEAR(instance_->getParameter(c.index), c.normalizedAfter, 1e-6f);
        } else {
            EXPECT_EQ(instance_->getParameter(c.index), 0.25f);
        }
    }
    instance_->setParameter(7, 0.25f);
    EXPECT_EQ(instance_->parameterDisplay(7), "Dual");  // 0.25 lies in the first of three bands
    EXPECT_TRUE(instance_->setParameterText(7, "M/S"));
    EXPECT_EQ(instance_->parameterDisplay(7), "M/S");
}

TEST_F(TarnCompDispatcher, ExchangesTheStateChunk) {
    const std::vector<uint8_t> bank = instance_->getChunk(false);
    // Bank and program requests return the same bytes, so a state saved one way can be loaded the
    // other way, as the setChunk call below does.
    const std::vector<uint8_t> program = instance_->getChunk(true);
    ASSERT_EQ(bank.size(), 199u);
    EXPECT_EQ(bank, program);
    EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "ZORP");

    // Both values move away from their defaults of 0.5, so the restore below has something to
    // undo. The comparison with the old chunk shows that they really are part of the state.
    instance_->setParameter(0, 0.9f);
    instance_->setParameter(7, 0.0f);
    EXPECT_NE(instance_->getChunk(), bank);
    EXPECT_TRUE(instance_->setChunk(bank, true));
    EXPECT_EQ(instance_->getParameter(0), 0.5f);
    EXPECT_EQ(instance_->getParameter(7), 0.5f);
    // Saving again after the restore must give the identical bytes, which covers the parameters
    // that are not read back one by one.
    EXPECT_EQ(instance_->getChunk(), bank);

    // Differs from a real chunk already in the fourth byte, "ZORQ" instead of "ZORP", and is far
    // shorter than 199 bytes.
    const std::vector<uint8_t> garbage = {'Z', 'O', 'R', 'Q', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(instance_->setChunk(garbage));
    EXPECT_FALSE(instance_->setChunk({}));
    // Valid data in a writable copy, so the size of -1 is the one thing wrong with the request.
    // Converted to an unsigned size it would claim almost the whole address space.
    std::vector<uint8_t> copy = bank;
    EXPECT_EQ(dispatch(vst2::effSetChunk, 0, -1, copy.data()), 0);
}

TEST_F(TarnCompDispatcher, ADescriptorWithoutItsObjectAnswersZero) {
    // Working on a copy keeps the real descriptor attached to its object, so the fixture can still
    // close the instance normally.
    vst2::AEffect orphan = *instance_->effect();
    orphan.object = nullptr;
    TextBuffer buffer;
    EXPECT_EQ(orphan.dispatcher(&orphan, vst2::effGetEffectName, 0, 0, buffer.bytes, 0.0f), 0);
    EXPECT_EQ(orphan.dispatcher(&orphan, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    // Closing without an object must answer 0 too, since there is nothing to destroy. The next
    // line goes one step further and passes no descriptor at all.
    EXPECT_EQ(orphan.dispatcher(&orphan, vst2::effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(orphan.dispatcher(nullptr, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(buffer.untouched());
}

// --- Behaviour that depends on the plug-in's configuration ------------------

TEST(FrameworkDispatcher, CutsLongTextsAtTheirLimits) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    struct Case {
        const char* label;
        int32_t opcode;
        int32_t index;
        size_t length;
    };
    // The length excludes the zero: parameter texts take up to 32 bytes of the host's buffer and
    // program names up to 25. Program 1 of the test plug-in has a name longer than that.
    const Case cases[] = {
        {"parameter name", vst2::effGetParamName, testsupport::kLongText, 31},
        {"unit", vst2::effGetParamLabel, testsupport::kLongText, 31},
        {"display", vst2::effGetParamDisplay, testsupport::kLongText, 31},
        {"program name", vst2::effGetProgramNameIndexed, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TextBuffer buffer;
        instance->dispatch(c.opcode, c.index, 0, buffer.bytes);
        // Three checks pin the cut down: a zero at the limit, the sentinel right behind it, and
        // through strlen no zero before it.
        EXPECT_EQ(buffer.bytes[c.length], '\0');
        EXPECT_EQ(buffer.bytes[c.length + 1], kSentinel);
        EXPECT_EQ(std::strlen(buffer.bytes), c.length);
    }
    TextBuffer name;
    instance->dispatch(vst2::effGetParamName, testsupport::kLongText, 0, name.bytes);
    EXPECT_EQ(std::string(name.bytes), std::string(testsupport::kLongParameterName, 31));
    // The current program name has its own opcode, so the limit of 24 is checked a second time
    // through effGetProgramName.
    instance->setProgram(1);
    TextBuffer current;
    instance->dispatch(vst2::effGetProgramName, 0, 0, current.bytes);
    EXPECT_EQ(std::string(current.bytes), std::string(testsupport::kLongProgramName, 24));

    vst2::VstParameterProperties properties{};
    instance->dispatch(vst2::effGetParameterProperties, testsupport::kLongText, 0, &properties);
    // The label in the properties structure has more room than the 31 characters of
    // effGetParamName and must hold the entire name. The short label is still cut to 7 characters.
    EXPECT_EQ(std::string(properties.label), testsupport::kLongParameterName);
    EXPECT_EQ(std::string(properties.shortLabel), "Forty c");
    EXPECT_EQ(instance->dispatch(vst2::effCanBeAutomated, testsupport::kLongText), 0);
}

TEST(FrameworkDispatcher, ReportsSteppedRangesTruncatedTowardZero) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    vst2::VstParameterProperties properties{};
    ASSERT_EQ(
        instance->dispatch(vst2::effGetParameterProperties, testsupport::kSteps, 0, &properties),
        1);
    EXPECT_EQ(properties.minInteger, -2);  // -2.7
    EXPECT_EQ(properties.maxInteger, 5);   // 5.9
    EXPECT_EQ(properties.flags,
              vst2::kVstParameterUsesIntegerMinMax | vst2::kVstParameterUsesIntStep);
    // Cleared so that the zeros expected next cannot be mixed up with the -2 and 5 of the stepped
    // parameter.
    properties = {};
    ASSERT_EQ(instance->dispatch(vst2::effGetParameterProperties, testsupport::kEmptyChoice, 0,
                                 &properties),
              1);
    // The number of choices minus one would give -1 here, so an empty list needs its own answer,
    // the range 0 to 0.
    EXPECT_EQ(properties.minInteger, 0);
    EXPECT_EQ(properties.maxInteger, 0);
    // A choice without texts accepts no text at all.
    EXPECT_FALSE(instance->setParameterText(testsupport::kEmptyChoice, ""));
    EXPECT_FALSE(instance->setParameterText(testsupport::kEmptyChoice, "0"));
}

TEST(FrameworkDispatcher, AnswersForAPluginWithoutPrograms) {
    TestPluginConfig config;
    config.withPrograms = false;
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
    ASSERT_NE(instance, nullptr);
    // Even without programs the host sees one, named "Default", so that index 0 is a valid choice.
    EXPECT_EQ(instance->numPrograms(), 1);
    TextBuffer first, second, current;
    EXPECT_EQ(instance->dispatch(vst2::effGetProgramNameIndexed, 0, 0, first.bytes), 1);
    EXPECT_EQ(first.boundedText(), "Default");
    EXPECT_EQ(instance->dispatch(vst2::effGetProgramNameIndexed, 1, 0, second.bytes), 0);
    EXPECT_TRUE(second.untouched());
    instance->dispatch(vst2::effGetProgramName, 0, 0, current.bytes);
    EXPECT_EQ(current.boundedText(), "Default");

    instance->setProgram(0);
    EXPECT_EQ(instance->program(), 0);
    EXPECT_FALSE(testsupport::testPluginOf(*instance).resetPending.load());
}

TEST(FrameworkDispatcher, AnEmptyTextForACurrentProgramOutsideTheList) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    // Set directly on the object, because effSetProgram is not the way to reach a number outside
    // the list.
    testsupport::testPluginOf(*instance).currentProgram = 5;
    TextBuffer name;
    EXPECT_EQ(instance->dispatch(vst2::effGetProgramName, 0, 0, name.bytes), 0);
    // The buffer must still be written: a zero in the first byte and the sentinel after it, rather
    // than leaving the host with its old content.
    EXPECT_EQ(name.boundedText(), "");
}

TEST(FrameworkDispatcher, MidiAnswersFollowTheConfiguration) {
    struct Case {
        const char* label;
        bool isSynth;
        bool receivesMidi;
        bool sendsMidi;
        intptr_t receive;
        intptr_t send;
        intptr_t inputChannels;
        intptr_t outputChannels;
        intptr_t category;
    };
    // The instrument row has receivesMidi off and still answers 1 with 16 input channels, because
    // being a synth is enough to receive MIDI. Sending follows sendsMidi alone.
    const Case cases[] = {
        {"plain effect", false, false, false, -1, -1, 0, 0, vst2::kPlugCategEffect},
        {"MIDI effect", false, true, true, 1, 1, 16, 16, vst2::kPlugCategEffect},
        {"instrument", true, false, false, 1, -1, 16, 0, vst2::kPlugCategSynth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestPluginConfig config;
        config.isSynth = c.isSynth;
        config.receivesMidi = c.receivesMidi;
        config.sendsMidi = c.sendsMidi;
        std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->canDo("receiveVstEvents"), c.receive);
        EXPECT_EQ(instance->canDo("receiveVstMidiEvent"), c.receive);
        EXPECT_EQ(instance->canDo("sendVstEvents"), c.send);
        EXPECT_EQ(instance->canDo("sendVstMidiEvent"), c.send);
        EXPECT_EQ(instance->dispatch(vst2::effGetNumMidiInputChannels), c.inputChannels);
        EXPECT_EQ(instance->dispatch(vst2::effGetNumMidiOutputChannels), c.outputChannels);
        EXPECT_EQ(instance->dispatch(vst2::effGetPlugCategory), c.category);
    }
}

TEST(FrameworkDispatcher, PinsPairUpFromEvenIndices) {
    TestPluginConfig config;
    config.numInputs = 3;
    config.numOutputs = 1;
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
    ASSERT_NE(instance, nullptr);
    // Pins 0 and 1 form a pair and pin 0 carries the stereo flag, giving 1 + 2 = 3. Pin 2 has an
    // even index as well, but no pin 3 to pair with, so it is merely active.
    const int32_t inputFlags[] = {3, 1, 1};
    for (int32_t index = 0; index < 3; ++index) {
        vst2::VstPinProperties pin{};
        EXPECT_EQ(instance->dispatch(vst2::effGetInputProperties, index, 0, &pin), 1);
        EXPECT_EQ(pin.flags, inputFlags[index]) << index;
    }
    vst2::VstPinProperties pin{};
    EXPECT_EQ(instance->dispatch(vst2::effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_EQ(pin.flags, vst2::kVstPinIsActive);  // a lone output is no stereo pair
    EXPECT_EQ(instance->dispatch(vst2::effGetOutputProperties, 1, 0, &pin), 0);
}

TEST(FrameworkDispatcher, MainsOnPreparesOnceAndResetsEveryTime) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    testsupport::TestPlugin& plugin = testsupport::testPluginOf(*instance);
    instance->setSampleRate(96000.0f);
    instance->setBlockSize(300);
    instance->setMains(false);
    // Neither setting the rate and block size nor switching off an instance that was never on may
    // reach the plug-in.
    EXPECT_TRUE(plugin.calls.empty());
    instance->setMains(true);
    instance->setMains(false);
    instance->setMains(true);
    // The first switch-on gives Prepare and Reset, the second just Reset, because rate and block
    // size have not changed in between.
    ASSERT_EQ(plugin.calls.size(), 3u);
    EXPECT_EQ(plugin.calls[0].kind, CallKind::Prepare);
    EXPECT_EQ(plugin.calls[0].sampleRate, 96000.0);
    EXPECT_EQ(plugin.calls[0].maxBlockSize, 300);
    EXPECT_EQ(plugin.calls[1].kind, CallKind::Reset);
    EXPECT_EQ(plugin.calls[2].kind, CallKind::Reset);
    EXPECT_TRUE(plugin.prepared);

    instance->setBlockSize(64);
    // A new block size invalidates the preparation at once, but Prepare itself waits for the next
    // switch-on. That adds a Prepare and a further call, 3 + 2 = 5.
    EXPECT_FALSE(plugin.prepared);
    instance->setMains(true);
    ASSERT_EQ(plugin.calls.size(), 5u);
    EXPECT_EQ(plugin.calls[3].kind, CallKind::Prepare);
    EXPECT_EQ(plugin.calls[3].maxBlockSize, 64);
}

// A rate of zero, a negative or a non-finite rate would turn every
// coefficient derived from it into garbage; such requests are ignored.
TEST(FrameworkDispatcher, IgnoresSampleRatesThatCannotBeUsed) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    testsupport::TestPlugin& plugin = testsupport::testPluginOf(*instance);
    instance->setSampleRate(48000.0f);
    instance->setMains(true);
    for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        // Sent through dispatch to see the answer as well. Ignoring means that both the old rate
        // and the preparation survive, so a bad request does not force a new Prepare.
        EXPECT_EQ(instance->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate), 0) << rate;
        EXPECT_EQ(plugin.sampleRate, 48000.0) << rate;
        EXPECT_TRUE(plugin.prepared) << rate;
    }
    // The counterpart with a usable rate: it is stored and clears the preparation, which shows
    // that the loop above did not pass merely because rates are never taken.
    instance->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 22050.0f);
    EXPECT_EQ(plugin.sampleRate, 22050.0);
    EXPECT_FALSE(plugin.prepared);
}

TEST(FrameworkDispatcher, QueuesMidiUpToTheLimit) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    std::vector<vst2::VstMidiEvent> events;
    for (int i = 0; i < 1100; ++i) {
        // The event number is spread over the two 7-bit data bytes so that order and loss can be
        // read back: 1000 becomes 104 and 7, and 104 + 7 * 128 is 1000 again.
        events.push_back(testhost::makeMidiEvent(0, 0x90, static_cast<uint8_t>(i & 0x7F),
                                                 static_cast<uint8_t>(i >> 7)));
    }
    // Split over two calls: the queue accumulates between blocks.
    const std::vector<vst2::VstMidiEvent> first(events.begin(), events.begin() + 1000);
    const std::vector<vst2::VstMidiEvent> second(events.begin() + 1000, events.end());
    EXPECT_EQ(instance->sendMidi(first), 1);
    // Only 24 of these 100 events still fit below the limit of 1024, yet the answer stays 1. The
    // host is not told about the dropped ones.
    EXPECT_EQ(instance->sendMidi(second), 1);

    float buffer[64] = {};
    float* channels[2] = {buffer, buffer};
    // Mains is not switched on before this, since that would empty the queue, as
    // MainsOnDropsEventsReceivedBeforeIt shows. The second block proves that the first one
    // consumed the events.
    instance->process(channels, channels, 64);
    instance->process(channels, channels, 64);
    const testsupport::TestPlugin& plugin = testsupport::testPluginOf(*instance);
    ASSERT_EQ(plugin.blocks[0].events.size(), 1024u);
    for (int i = 0; i < 1024; ++i) {
        const zor::MidiEvent& event = plugin.blocks[0].events[static_cast<size_t>(i)];
        // The queue keeps the earliest events in their order and drops the latest, so event i must
        // carry the number i.
        ASSERT_EQ(event.data[1] | (event.data[2] << 7), i);
    }
    EXPECT_TRUE(plugin.blocks[1].events.empty());
}

TEST(FrameworkDispatcher, QueuesMidiWithLengthsFromTheStatusByte) {
    struct Case {
        uint8_t status;
        uint8_t length;
    };
    // For channel messages the upper half of the status byte decides, so 0xC0 and 0xCF both give
    // 2. System messages from 0xF0 upwards differ one by one. 0x40 and 0x00 are no status bytes at
    // all and keep the full length of 3.
    const Case cases[] = {
        {0x90, 3}, {0x80, 3}, {0xB0, 3}, {0xBF, 3}, {0xC0, 2}, {0xCF, 2},
        {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3},
        {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1}, {0x40, 3}, {0x00, 3},
    };
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    std::vector<vst2::VstMidiEvent> events;
    for (const Case& c : cases) events.push_back(testhost::makeMidiEvent(0, c.status, 0x12, 0x34));
    instance->sendMidi(events);
    float buffer[16] = {};
    float* channels[2] = {buffer, buffer};
    instance->process(channels, channels, 16);

    const std::vector<zor::MidiEvent>& queued =
        testsupport::testPluginOf(*instance).blocks[0].events;
    ASSERT_EQ(queued.size(), std::size(cases));
    for (size_t i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(cases[i].status));
        EXPECT_EQ(queued[i].length, cases[i].length);
        EXPECT_EQ(queued[i].data[0], cases[i].status);
        // All three bytes are copied whatever the length is, so a reader has to go by length to
        // know which of them count.
        EXPECT_EQ(queued[i].data[1], 0x12);
        EXPECT_EQ(queued[i].data[2], 0x34);
    }
}

TEST(FrameworkDispatcher, SkipsEventsThatAreNotMidi) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    vst2::VstMidiEvent late = testhost::makeMidiEvent(-5, 0x90, 60, 100);
    vst2::VstMidiEvent sysEx = testhost::makeMidiEvent(3, 0xF0, 1, 2);
    // The type alone marks the event as foreign. Its remaining fields are filled like those of a
    // MIDI event, so a check of the status byte would not be enough.
    sysEx.type = vst2::kVstSysExType;
    vst2::VstMidiEvent note = testhost::makeMidiEvent(9, 0x80, 60, 0);

    // Begins like the VST 2 event list, with count, reserved field and pointers, but has room for
    // four entries. One of them is null, which must be skipped without ending the walk through the
    // list.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        vst2::VstEvent* events[4];
    } list = {
        4,
        0,
        {reinterpret_cast<vst2::VstEvent*>(&late), nullptr,
         reinterpret_cast<vst2::VstEvent*>(&sysEx), reinterpret_cast<vst2::VstEvent*>(&note)}};
    EXPECT_EQ(instance->dispatch(vst2::effProcessEvents, 0, 0, &list), 1);
    float buffer[16] = {};
    float* channels[2] = {buffer, buffer};
    instance->process(channels, channels, 16);

    const std::vector<zor::MidiEvent>& queued =
        testsupport::testPluginOf(*instance).blocks[0].events;
    // The null entry and the SysEx event are gone. The negative position of the first event is
    // raised to 0, the start of the block, instead of the event being dropped.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].offset, 0);  // deltaFrames -5
    EXPECT_EQ(queued[0].data[0], 0x90);
    EXPECT_EQ(queued[1].offset, 9);
    EXPECT_EQ(queued[1].data[0], 0x80);
}

TEST(FrameworkDispatcher, MainsOnDropsEventsReceivedBeforeIt) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    instance->sendMidi({testhost::makeMidiEvent(0, 0x90, 60, 100)});
    // Starting anew must not play notes that arrived while the plug-in was off.
    instance->setMains(true);
    float buffer[16] = {};
    float* channels[2] = {buffer, buffer};
    instance->process(channels, channels, 16);
    EXPECT_TRUE(testsupport::testPluginOf(*instance).blocks[0].events.empty());
}

TEST(FrameworkDispatcher, TextEntryStoresThroughTheRegistry) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    testsupport::TestPlugin& plugin = testsupport::testPluginOf(*instance);
    EXPECT_TRUE(instance->setParameterText(testsupport::kSteps, "3"));
    EXPECT_FALSE(instance->setParameterText(testsupport::kSteps, "NaN"));
    EXPECT_TRUE(instance->setParameterText(testsupport::kMode, "Dual"));
    // Two of the three texts were accepted. The refused "NaN" must not show up as a change at all.
    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.changes[0].index, testsupport::kSteps);
    EXPECT_EQ(plugin.changes[0].plainValue, 3.0f);
    EXPECT_EQ(plugin.changes[1].index, testsupport::kMode);
    // Plug-ins are told the plain value, not the normalized one: "Dual" is the first choice and
    // arrives as 0, just as the steps above arrive as 3.
    EXPECT_EQ(plugin.changes[1].plainValue, 0.0f);
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, 0);
}

TEST(FrameworkDispatcher, CloseDestroysTheInstance) {
    // Declared before the instance and therefore outliving it, because the plug-in writes through
    // this pointer when it is destroyed.
    bool destroyed = false;
    TestPluginConfig config;
    config.destroyed = &destroyed;
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(destroyed);
    instance->close();
    EXPECT_TRUE(destroyed);
    instance->close();  // the host closes only once
    // The object is gone by now, so a late request has to end in 0 without touching it.
    EXPECT_EQ(instance->dispatch(vst2::effGetVstVersion), 0);
}

// A plug-in whose state writer meets a failed allocation while asked to:
// the module's operator new would record it and carry on from its reserve.
class FailingStateWriter : public testsupport::TestPlugin {
public:
    FailingStateWriter() : TestPlugin(TestPluginConfig{}) {}
    void writeExtraState(std::vector<uint8_t>& out) override {
        out.push_back(1);
        // The writer notes the failure but returns normally with its byte in place, so the
        // framework can learn of it only from the record. The flag clears itself, which lets the
        // following request succeed.
        if (failNext) zor::noteAllocationFailure();
        failNext = false;
    }
    bool failNext = false;
};

// A plain function, as createEffect takes a function pointer. The new object belongs to the effect
// and is destroyed by effClose.
zor::Plugin* makeFailingStateWriter() {
    return new FailingStateWriter();
}

// The smallest host that will do: it reports version 2400 and answers 0 to everything else.
intptr_t versionOnlyHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

TEST(FrameworkDispatcher, AnswersZeroWhenAnAllocationFailsDuringARequest) {
    vst2::AEffect* effect = zor::createEffect(&versionOnlyHost, &makeFailingStateWriter);
    ASSERT_NE(effect, nullptr);
    // The cast is unchecked and holds because the factory passed above creates nothing but this
    // type.
    auto& plugin = *static_cast<FailingStateWriter*>(effect->object);

    void* data = nullptr;
    const intptr_t healthy = effect->dispatcher(effect, vst2::effGetChunk, 0, 0, &data, 0.0f);
    ASSERT_GT(healthy, 0);
    ASSERT_NE(data, nullptr);

    plugin.failNext = true;
    EXPECT_EQ(effect->dispatcher(effect, vst2::effGetChunk, 0, 0, &data, 0.0f), 0);
    // data still held the pointer from the first request, so it has to be overwritten with null,
    // or the host could go on reading storage that has been released.
    EXPECT_EQ(data, nullptr);
    // Storage that may have come from the reserve is not kept for later saves.
    EXPECT_EQ(plugin.stateBuffer.capacity(), 0u);

    // The failure must not stick: the same request gives the full size again, from newly allocated
    // storage.
    EXPECT_EQ(effect->dispatcher(effect, vst2::effGetChunk, 0, 0, &data, 0.0f), healthy);
    EXPECT_NE(data, nullptr);
    // No Instance wraps this effect, so the test has to close it itself to free the plug-in.
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
