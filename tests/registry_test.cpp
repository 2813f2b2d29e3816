// Parameter and program registry of zor::Plugin: registration, the single
// storing step, program selection, plain-value entry, display texts and the
// automation report, on a small plug-in with deliberately awkward parameters
// (a six-entry choice, a falling range, an empty choice list) and programs
// of every length.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "vst2/effect_binding.h"
#include "vst2/vst2_abi.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order must match the addParameter calls in RecordingPlugin's constructor, because these
// values are used directly as parameter indices. kParamCount doubles as the first index out of
// range.
enum : int32_t { kGain, kMode, kFalling, kEmptyChoice, kLongName, kSteps, kParamCount };
// The same rule ties this list to the addProgram calls.
enum : int32_t { kFull, kShort, kLong, kEmpty, kHasNaN, kProgramCount };

const std::string kFortyCharacterName = "A parameter name of exactly forty chars.";

// One parameterChanged call. The value is in the parameter's own units, not the 0 to 1 position
// held in the cell.
struct Change {
    int32_t index;
    float plain;
};

// Records every notification; formats one chosen parameter itself.
class RecordingPlugin : public zor::Plugin {
public:
    RecordingPlugin() {
        zor::ParameterInfo gain;
        gain.id = "gain";
        gain.name = "Gain";
        gain.maxValue = 16.0f;
        gain.defaultValue = 8.0f;
        gain.precision = 1;
        addParameter(gain);

        std::vector<std::string> modes{"m0", "m1", "m2", "m3", "m4", "m5"};
        addParameter(zor::makeChoiceParameter("mode", "Mode", modes, 1));

        zor::ParameterInfo falling;
        falling.id = "falling";
        // The range runs downwards, so position 0 means 10 and position 1 means 0; a position p
        // stands for 10 - 10 * p.
        falling.minValue = 10.0f;
        falling.maxValue = 0.0f;
        falling.defaultValue = 2.5f;
        addParameter(falling);

        std::vector<std::string> none;
        addParameter(zor::makeChoiceParameter("empty", "Empty", none, 0));

        zor::ParameterInfo longName;
        longName.kind = zor::ParameterKind::Toggle;
        longName.id = "long";
        longName.name = kFortyCharacterName;
        longName.defaultValue = 1.0f;
        addParameter(longName);

        zor::ParameterInfo steps;
        steps.kind = zor::ParameterKind::Integer;
        steps.id = "steps";
        steps.maxValue = 4.0f;
        steps.defaultValue = 3.0f;
        addParameter(steps);

        // 20 lies above gain's maximum; 2.4 is between two modes.
        addProgram("Full", {20.0f, 2.4f, 0.0f, 0.0f, 0.0f, 1.0f});
        // Two values for six parameters: positions 4 / 16 = 0.25 and 5 / 5 = 1.
        addProgram("Short", {4.0f, 5.0f});
        // Eight values for six parameters; 99 and 98 have no parameter to go to.
        addProgram("Long", {0.0f, 0.0f, 10.0f, 0.0f, 1.0f, 4.0f, 99.0f, 98.0f});
        addProgram("Empty", {});
        addProgram("HasNaN", {kNaN, 3.0f});
    }

    void processBlock(zor::AudioBlock&) override {}
    // The constructor body above already dispatches here, with changes constructed, so a
    // notification sent while registering would be recorded too.
    void parameterChanged(int32_t index, float plain) override {
        changes.push_back({index, plain});
    }
    // Returning false hands the text back to the descriptor's own formatting; text is then left
    // untouched.
    bool formatParameter(int32_t index, std::string& text, float plain) override {
        if (index != customTextIndex) return false;
        text = "custom " + std::to_string(static_cast<int>(plain));
        return true;
    }

    // Normalized positions in index order, so a whole registry state can be compared with exact
    // float equality.
    std::vector<float> cells() const {
        std::vector<float> result;
        for (int32_t i = 0; i < numParameters(); ++i) result.push_back(parameterValue(i));
        return result;
    }

    std::vector<Change> changes;
    // The default of -1 matches no registered parameter. It would match a request for index -1, so
    // the empty text expected for that index also shows that the range is checked before
    // formatParameter is asked.
    int32_t customTextIndex = -1;
};

// A plug-in that keeps every base behaviour.
class BarePlugin : public zor::Plugin {
public:
    void processBlock(zor::AudioBlock&) override {}
};

class RegistryTest : public ::testing::Test {
protected:
    // Moves every parameter away from its default, then forgets the history.
    void setDistinctValues() {
        // The cells become about 0.1, 0.2 and so on up to 0.6, so a value written by a program
        // stands out from one left alone.
        for (int32_t i = 0; i < kParamCount; ++i) plugin.storeNormalized(i, 0.1f * (i + 1));
        plugin.changes.clear();
        // An earlier setProgram may have left the flag set; clearing it lets a test attribute a
        // later request to its own call. The current program is kept.
        plugin.resetPending.store(false);
    }

    RecordingPlugin plugin;
};

TEST_F(RegistryTest, RegistrationStoresDefaultsWithoutNotifying) {
    ASSERT_EQ(plugin.numParameters(), kParamCount);
    ASSERT_EQ(plugin.numPrograms(), kProgramCount);
    // Defaults as positions: 8 / 16, choice 1 of 0..5 as 1 / 5, (2.5 - 10) / (0 - 10) = 0.75, 0
    // for the empty list, 1 for the toggle that is on, and 3 / 4.
    EXPECT_EQ(plugin.cells(), (std::vector<float>{0.5f, 0.2f, 0.75f, 0.0f, 1.0f, 0.75f}));
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.resetPending.load());
    // Program 0 counts as current although its values were not applied: gain stands at its default
    // 0.5, not at the 1.0 that "Full" would give.
    EXPECT_EQ(plugin.currentProgram, 0);
    EXPECT_EQ(plugin.parameters[kLongName].name, kFortyCharacterName);
    EXPECT_EQ(plugin.parameters[kMode].choices.size(), 6u);
    // Surplus values are kept at registration and only passed over when the program is selected.
    EXPECT_EQ(plugin.programs[kLong].plainValues.size(), 8u);
}

TEST(Registry, AddParameterKeepsItsOwnCopyAndFixedCells) {
    BarePlugin plugin;
    std::vector<std::string> texts{"a", "b", "c"};
    zor::ParameterInfo info = zor::makeChoiceParameter("c", "C", texts, 2);
    EXPECT_EQ(plugin.addParameter(info), 0);
    // The cell's address is taken now and compared after 199 more registrations, enough to make a
    // growing vector move its elements. Code holding a cell pointer relies on the address staying
    // put.
    const zor::ValueCell* first = plugin.values[0].get();
    info.choices.clear();
    info.name = "changed";
    // These entries repeat the id "c" and have no choices; registration still accepts them and
    // returns the next index.
    for (int32_t i = 1; i < 200; ++i) EXPECT_EQ(plugin.addParameter(info), i);
    EXPECT_EQ(plugin.values[0].get(), first);
    EXPECT_EQ(plugin.parameters[0].choices, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(plugin.parameters[0].name, "C");
    // Default choice 2 of three sits at 2 / (3 - 1) = 1, and the later edits to info do not
    // disturb it.
    EXPECT_EQ(plugin.parameterValue(0), 1.0f);
}

TEST(Registry, NaNDefaultStartsAtZero) {
    BarePlugin plugin;
    zor::ParameterInfo info;
    info.defaultValue = kNaN;
    plugin.addParameter(info);
    EXPECT_EQ(plugin.parameterValue(0), 0.0f);
}

// Infinities are clamped to the ends of the range like other numbers; only NaN is refused, since
// it has no nearest valid position.
TEST_F(RegistryTest, StoreNormalizedClampsAndRefusesNaN) {
    struct Case {
        float written;
        float stored;
    };
    const Case cases[] = {{0.25f, 0.25f}, {-0.5f, 0.0f}, {1.5f, 1.0f},
                          {kInf, 1.0f},   {-kInf, 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        plugin.changes.clear();
        // The result says the value was stored, not that it was stored unchanged: 1.5 returns true
        // and leaves 1.
        EXPECT_TRUE(plugin.storeNormalized(kGain, c.written)) << c.written;
        EXPECT_EQ(plugin.parameterValue(kGain), c.stored) << c.written;
        ASSERT_EQ(plugin.changes.size(), 1u);
        EXPECT_EQ(plugin.changes[0].index, kGain);
        // The notification carries the clamped value: writing 1.5 reports 16, not 24.
        EXPECT_EQ(plugin.changes[0].plain, c.stored * 16.0f);
    }

    plugin.changes.clear();
    EXPECT_FALSE(plugin.storeNormalized(kGain, kNaN));
    // The last case above left the cell at 1, so a refused write must leave exactly that.
    EXPECT_EQ(plugin.parameterValue(kGain), 1.0f);
    EXPECT_TRUE(plugin.changes.empty());

    EXPECT_TRUE(plugin.storeNormalized(kGain, -0.0f));
    // Negative zero compares equal to zero, so an ordinary equality check would miss a sign that
    // survived clamping.
    EXPECT_FALSE(std::signbit(plugin.parameterValue(kGain)));

    EXPECT_FALSE(plugin.storeNormalized(kParamCount, 0.5f));
    EXPECT_FALSE(plugin.storeNormalized(-1, 0.5f));
    // Storing single values does not ask for a reset; selecting a program does.
    EXPECT_FALSE(plugin.resetPending.load());
}

// 0.75 is also the default of this parameter, so neither store changes the cell, yet both notify
// with 0.75 * 4 = 3.
TEST_F(RegistryTest, UnchangedValueIsStoredAndNotifiedAgain) {
    plugin.storeNormalized(kSteps, 0.75f);
    plugin.storeNormalized(kSteps, 0.75f);
    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.changes[1].plain, 3.0f);
}

TEST_F(RegistryTest, ProgramOutOfRangeChangesNothing) {
    // Starting from a program other than 0 shows that a bad index neither falls back to the first
    // program nor replaces the current one.
    plugin.setProgram(kLong);
    setDistinctValues();
    const std::vector<float> before = plugin.cells();
    const int32_t badPrograms[] = {-1, kProgramCount, kProgramCount + 1, INT32_MIN, INT32_MAX};
    for (const int32_t index : badPrograms) {
        plugin.setProgram(index);
        EXPECT_EQ(plugin.cells(), before) << index;
        EXPECT_EQ(plugin.currentProgram, kLong) << index;
        EXPECT_FALSE(plugin.resetPending.load()) << index;
        EXPECT_TRUE(plugin.changes.empty()) << index;
    }
}

TEST_F(RegistryTest, ProgramClampsAboveMaximumAndKeepsChoicePositionsUnrounded) {
    setDistinctValues();
    plugin.setProgram(kFull);
    EXPECT_EQ(plugin.currentProgram, kFull);
    EXPECT_TRUE(plugin.resetPending.load());
    // 2.4 / 5 as the float division gives it; 0.48 within float precision.
    EXPECT_EQ(plugin.cells(), (std::vector<float>{1.0f, 2.4f / 5.0f, 1.0f, 0.0f, 0.0f, 0.25f}));
    EXPECT_FLOAT_EQ(plugin.parameterValue(kMode), 0.48f);
    // The plain value is rounded to a whole choice while the cell keeps the fraction: 0.48 * 5 =
    // 2.4 reads as 2.
    EXPECT_EQ(plugin.parameterPlain(kMode), 2.0f);
    EXPECT_EQ(zor::choiceIndex(plugin.parameterValue(kMode), 6), 2);

    // Every entry notified once, in index order, with the plain value stored.
    ASSERT_EQ(plugin.changes.size(), static_cast<size_t>(kParamCount));
    // Mode is reported as the rounded 2, not the program's 2.4, and gain as the clamped 16, not
    // 20.
    const float plains[] = {16.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < kParamCount; ++i) {
        EXPECT_EQ(plugin.changes[i].index, i);
        EXPECT_EQ(plugin.changes[i].plain, plains[i]) << i;
    }
}

TEST_F(RegistryTest, ShortProgramSetsOnlyLeadingParameters) {
    setDistinctValues();
    std::vector<float> expected = plugin.cells();
    expected[kGain] = 0.25f;
    expected[kMode] = 1.0f;
    plugin.setProgram(kShort);
    EXPECT_EQ(plugin.cells(), expected);
    // Parameters past the end of the program are neither written nor notified.
    ASSERT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.changes[1].index, kMode);
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, kShort);
}

TEST_F(RegistryTest, LongProgramIgnoresEntriesBeyondTheParameters) {
    setDistinctValues();
    plugin.setProgram(kLong);
    // The falling parameter's 10 is its minimum, hence position 0; the last parameter's 4 is its
    // maximum, hence position 1.
    EXPECT_EQ(plugin.cells(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(plugin.changes.size(), static_cast<size_t>(kParamCount));
}

// Selection and the reset request do not depend on any value having been written.
TEST_F(RegistryTest, EmptyProgramStillRequestsAReset) {
    setDistinctValues();
    const std::vector<float> before = plugin.cells();
    plugin.setProgram(kEmpty);
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, kEmpty);
}

// A program value without a position leaves its parameter alone rather
// than putting an undefined value into a cell.
TEST_F(RegistryTest, NaNProgramValueLeavesThatParameterUnchanged) {
    setDistinctValues();
    const float gainBefore = plugin.parameterValue(kGain);
    plugin.setProgram(kHasNaN);
    EXPECT_EQ(plugin.parameterValue(kGain), gainBefore);
    // The refused NaN does not end the program: the next entry is still stored, as 3 / 5 = 0.6.
    EXPECT_FLOAT_EQ(plugin.parameterValue(kMode), 0.6f);
    ASSERT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.changes[0].index, kMode);
    EXPECT_TRUE(plugin.resetPending.load());
}

TEST_F(RegistryTest, ReselectingTheCurrentProgramRewritesEverything) {
    plugin.setProgram(kFull);
    plugin.changes.clear();
    // The first selection set the flag, so it must be cleared for the check below to prove
    // anything about the second.
    plugin.resetPending.store(false);
    plugin.setProgram(kFull);
    EXPECT_EQ(plugin.changes.size(), static_cast<size_t>(kParamCount));
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, kFull);
}

TEST_F(RegistryTest, SetParameterPlainStoresOneValue) {
    // Selecting program 1 first makes the later check on currentProgram meaningful, since 0 is
    // also its starting value.
    plugin.setProgram(kShort);
    setDistinctValues();
    const std::vector<float> before = plugin.cells();

    EXPECT_FALSE(plugin.setParameterPlain(kParamCount, 4.0f));
    EXPECT_FALSE(plugin.setParameterPlain(-1, 4.0f));
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.changes.empty());

    EXPECT_TRUE(plugin.setParameterPlain(kFalling, 7.5f));
    // (7.5 - 10) / (0 - 10) = 0.25; the falling range needs no special treatment by the caller.
    EXPECT_EQ(plugin.parameterValue(kFalling), 0.25f);
    ASSERT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.changes[0].index, kFalling);
    EXPECT_EQ(plugin.changes[0].plain, 7.5f);
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_EQ(plugin.currentProgram, kShort);

    EXPECT_TRUE(plugin.setParameterPlain(kGain, 1000.0f));
    EXPECT_EQ(plugin.parameterValue(kGain), 1.0f);
    EXPECT_TRUE(plugin.setParameterPlain(kMode, -3.0f));
    EXPECT_EQ(plugin.parameterValue(kMode), 0.0f);

    plugin.changes.clear();
    EXPECT_FALSE(plugin.setParameterPlain(kGain, kNaN));
    // Still the 1 left by the clamped 1000 above.
    EXPECT_EQ(plugin.parameterValue(kGain), 1.0f);
    EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(RegistryTest, BadIndicesReadAsZero) {
    const int32_t badIndices[] = {-1, kParamCount, INT32_MIN, INT32_MAX};
    for (const int32_t index : badIndices) {
        EXPECT_EQ(plugin.parameterValue(index), 0.0f) << index;
        EXPECT_EQ(plugin.parameterPlain(index), 0.0f) << index;
        EXPECT_EQ(plugin.parameterText(index), "") << index;
    }
}

TEST_F(RegistryTest, ParameterTextFallsBackToTheDescriptorText) {
    // Gain shows one decimal as its descriptor asks; the falling parameter sets no precision and
    // gets two. A choice shows its entry's text, and an empty list gives an empty text.
    const char* expected[] = {"8.0", "m1", "2.50", "", "On", "3"};
    for (int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(plugin.parameterText(i), expected[i]) << i;

    plugin.customTextIndex = kSteps;
    // The hook receives the plain value 3, not the position 0.75.
    EXPECT_EQ(plugin.parameterText(kSteps), "custom 3");
    EXPECT_EQ(plugin.parameterText(kGain), "8.0");
}

TEST(Registry, BaseBehavioursDoNothing) {
    BarePlugin plugin;
    zor::Plugin& base = plugin;
    base.prepare(48000.0, 512);
    base.reset();
    base.parameterChanged(0, 1.0f);
    std::vector<uint8_t> extra;
    base.writeExtraState(extra);
    EXPECT_TRUE(extra.empty());
    const uint8_t bytes[3] = {1, 2, 3};
    base.readExtraState(bytes, 3);
    std::string text = "untouched";
    EXPECT_FALSE(base.formatParameter(0, text, 1.0f));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(plugin.hostLink, nullptr);
    // The prepare hook was called with 48000 and 512, yet these fields keep their initial values,
    // and prepared stays false below: the hook itself records nothing.
    EXPECT_EQ(plugin.sampleRate, 44100.0);
    EXPECT_EQ(plugin.blockSize, 128);
    EXPECT_EQ(plugin.currentProgram, 0);
    EXPECT_FALSE(plugin.prepared);
    EXPECT_FALSE(plugin.resetPending.load());
    EXPECT_EQ(plugin.midiInCount, 0);
    EXPECT_EQ(plugin.midiOutCount, 0);
}

// What the host callback last received.
struct AutomateCall {
    // The starting values differ from those a correct report delivers, so a field that was not
    // passed on shows up. The exception is ptr, which the test presets itself.
    int calls = 0;
    vst2::AEffect* effect = nullptr;
    int32_t opcode = -1;
    int32_t index = -1;
    intptr_t value = -1;
    void* ptr = nullptr;
    float opt = -1.0f;
};
// The callback is a plain function with nowhere to carry a test's own object, so it records here.
// A test must clear this before relying on the count.
AutomateCall lastCall;

intptr_t recordingHost(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                       void* ptr, float opt) {
    lastCall.calls++;
    lastCall.effect = effect;
    lastCall.opcode = opcode;
    lastCall.index = index;
    lastCall.value = value;
    lastCall.ptr = ptr;
    lastCall.opt = opt;
    return 0;
}

TEST_F(RegistryTest, AutomateReportsTheCellOnlyWithHostAndDescriptor) {
    lastCall = AutomateCall{};
    vst2::AEffect descriptor{};
    auto binding = std::make_unique<zor::EffectBinding>();
    plugin.storeNormalized(kFalling, 0.375f);

    plugin.automateParameter(kFalling);  // no link to a host at all
    // The link is a raw pointer; the test keeps ownership, so binding must outlive the
    // automateParameter calls below.
    plugin.hostLink = binding.get();
    plugin.automateParameter(kFalling);  // neither set
    binding->hostCallback = recordingHost;
    plugin.automateParameter(kFalling);  // no descriptor yet
    binding->hostCallback = nullptr;
    binding->effect = &descriptor;
    plugin.automateParameter(kFalling);  // no callback
    EXPECT_EQ(lastCall.calls, 0);

    binding->hostCallback = recordingHost;
    // Callback and descriptor are both set now, so only the bad index can be what holds the report
    // back.
    plugin.automateParameter(kParamCount);
    plugin.automateParameter(-1);
    EXPECT_EQ(lastCall.calls, 0);

    // The expected pointer is null, which is also the initial value; a non-null value beforehand
    // proves that the callback received null.
    lastCall.ptr = &descriptor;
    plugin.automateParameter(kFalling);
    EXPECT_EQ(lastCall.calls, 1);
    EXPECT_EQ(lastCall.effect, &descriptor);
    EXPECT_EQ(lastCall.opcode, vst2::audioMasterAutomate);
    EXPECT_EQ(lastCall.index, kFalling);
    EXPECT_EQ(lastCall.value, 0);
    EXPECT_EQ(lastCall.ptr, nullptr);
    // The host gets the normalized position, not the plain value, which would be 10 - 3.75 = 6.25.
    EXPECT_EQ(lastCall.opt, 0.375f);
}

}  // namespace
