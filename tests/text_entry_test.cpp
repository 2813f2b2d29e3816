// Text entry as a host offers it: the text field starts from the display
// text (often with the unit label appended), and whatever the user confirms
// comes back through effString2Parameter. Every shown text must set the
// value it shows; the natural ways of typing a value must work too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"
#include "framework/value_text.h"
#include "support/hosted_tarncomp.h"

namespace {

using zor::ParameterKind;
using namespace tarn;

// The number of distinct values of a stepped parameter. 0 means "compare plain values" to the
// callers, and Integer parameters fall under it as well.
int32_t stepsOf(const zor::ParameterInfo& info) {
    if (info.kind == ParameterKind::Toggle) return 2;
    if (info.kind == ParameterKind::Choice) return static_cast<int32_t>(info.choices.size());
    return 0;
}

// 101 evenly spaced positions, plus every exact step of a stepped parameter.
std::vector<float> positionsOf(const zor::ParameterInfo& info) {
    std::vector<float> positions;
    for (int k = 0; k <= 100; ++k) positions.push_back(static_cast<float>(k) / 100.0f);
    const int32_t steps = stepsOf(info);
    // Step k of n sits at k / (n - 1), so three choices add 0, 0.5 and 1. Positions that the grid
    // already has are simply tested twice.
    for (int32_t k = 0; k < steps; ++k) {
        positions.push_back(static_cast<float>(k) / static_cast<float>(steps - 1));
    }
    return positions;
}

// A position far from `p`, so that a refused or ignored text shows.
float elsewhere(float p) {
    // The result is about 0.43 or more away from p: 0.49 gives 0.93 and 0.5 gives 0.07.
    return p < 0.5f ? 0.93f : 0.07f;
}

// Whether the value typed back is the one the text showed: the same step of
// a stepped parameter, or within half a unit of the last shown decimal.
::testing::AssertionResult sameShownValue(const zor::ParameterInfo& info, float shownNormalized,
                                          float typedNormalized) {
    const int32_t steps = stepsOf(info);
    if (steps > 0) {
        const int32_t shown = zor::choiceIndex(shownNormalized, steps);
        const int32_t typed = zor::choiceIndex(typedNormalized, steps);
        if (shown == typed) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "step " << typed << " instead of " << shown;
    }
    const float shown = info.toPlain(shownNormalized);
    const float typed = info.toPlain(typedNormalized);
    // The shown text is rounded, so the value typed back may differ by half of its last decimal:
    // 0.05 at precision 1. The slack covers float rounding and grows with the value; for a shown
    // 12.5 at precision 1 the limit becomes 0.0501.
    const float halfUnit = 0.5f * std::pow(10.0f, -static_cast<float>(info.precision));
    const float slack = halfUnit * 1e-3f + 4e-6f * std::fabs(shown);
    if (std::fabs(typed - shown) <= halfUnit + slack) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "plain " << typed << " instead of " << shown;
}

// Loads the module afresh for each test. hosted_ owns the instance and host_ only borrows it.
// descriptors_ is a separate object used for ranges, kinds and precisions; values set through
// host_ do not reach it.
class TextEntry : public ::testing::Test {
protected:
    void SetUp() override {
        hosted_ = testsupport::loadTarnComp();
        ASSERT_NE(hosted_.instance, nullptr);
        host_ = hosted_.instance.get();
    }

    testsupport::HostedTarnComp hosted_;
    testhost::Instance* host_ = nullptr;
    PluginTarnComp descriptors_;  // the same table the module registers
};

TEST_F(TextEntry, EveryShownTextTypesBackToTheValueItShows) {
    ASSERT_EQ(host_->numParameters(), kNumParams);
    for (int32_t index = 0; index < kNumParams; ++index) {
        const zor::ParameterInfo& info = descriptors_.parameters[static_cast<size_t>(index)];
        const std::string unit = host_->parameterLabel(index);
        for (float position : positionsOf(info)) {
            host_->setParameter(index, position);
            // The value read back, not the position sent, is the reference for the comparison,
            // since the display text describes what the module holds.
            const float shownNormalized = host_->getParameter(index);
            const std::string shown = host_->parameterDisplay(index);
            std::vector<std::string> typed = {shown};
            // A parameter with a unit is typed twice, bare and with the label after a blank, as a
            // host may prefill its field.
            if (!unit.empty()) typed.push_back(shown + " " + unit);
            for (const std::string& text : typed) {
                SCOPED_TRACE(info.name + " at " + std::to_string(position) + ": '" + text + "'");
                // Moving away first keeps a text that was accepted but ignored from passing on the
                // old value.
                host_->setParameter(index, elsewhere(position));
                EXPECT_TRUE(host_->setParameterText(index, text));
                EXPECT_TRUE(sameShownValue(info, shownNormalized, host_->getParameter(index)));
            }
        }
    }
}

TEST_F(TextEntry, TakesTheNaturalForms) {
    struct Case {
        const char* label;
        int32_t index;
        const char* text;
        float plain;  // the stepped parameters' position
    };
    // Threshold is shown negated, so "-12.5" and "12.5" both mean plain 12.5. Numbers outside the
    // range are taken and clamped: "-40" ends at 16 and a volume of "-3" at 0. For stepped
    // parameters the last column is the step index, so "400 hz" expects 3. Names match in either
    // case and with blanks around them, and a toggle also takes numbers, where "0.7" means on.
    const Case cases[] = {
        {"threshold as shown", kThreshold, "-8.0", 8.0f},
        {"threshold negative", kThreshold, "-12.5", 12.5f},
        {"threshold as before", kThreshold, "12.5", 12.5f},
        {"threshold negative beyond", kThreshold, "-40", 16.0f},
        {"threshold with unit", kThreshold, "12.5 dB", 12.5f},
        {"meter as shown", kGrMeter, "-4.5 dB", 4.5f},
        {"meter as before", kGrMeter, "4.5", 4.5f},
        {"volume off", kVolume, "Off", 0.0f},
        {"volume off lower case", kVolume, "off", 0.0f},
        {"volume number", kVolume, "7.5", 7.5f},
        {"volume negative", kVolume, "-3", 0.0f},
        {"power on", kPower, "On", 1.0f},
        {"power off", kPower, "Off", 0.0f},
        {"power upper case", kPower, "ON", 1.0f},
        {"power padded", kPower, " off ", 0.0f},
        {"power one", kPower, "1", 1.0f},
        {"power zero", kPower, "0", 0.0f},
        {"power number as before", kPower, "0.7", 1.0f},
        {"broken on", kBrokenMeter, "on", 1.0f},
        {"broken off", kBrokenMeter, "OFF", 0.0f},
        {"stereo lower case", kStereo, "m/s", 2.0f},
        {"stereo mixed case", kStereo, "dUaL", 0.0f},
        {"stereo padded", kStereo, "Link ", 1.0f},
        {"filter lower case", kSidechainHpf, "400 hz", 3.0f},
        {"filter off", kSidechainHpf, "off", 0.0f},
        {"oversample upper case", kOversample, "2X", 1.0f},
        {"decimal comma", kRelease, "0,85", 0.85f},
        {"decimal comma with unit", kRelease, "1,10 s", 1.1f},
        {"decimal point", kRelease, "0.85", 0.85f},
        {"exponent", kMix, "5e1", 50.0f},
        {"hexadecimal as before", kMix, "0x10", 16.0f},
        {"leading plus", kInput, "+6.5", 6.5f},
        {"leading blanks", kInput, " \t-6", -6.0f},
        {"attack", kAttack, "80 ms", 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const zor::ParameterInfo& info = descriptors_.parameters[static_cast<size_t>(c.index)];
        host_->setParameter(c.index, 0.5f);
        // Stops the test at the first refused text, because the value read next would just be the
        // starting position.
        ASSERT_TRUE(host_->setParameterText(c.index, c.text));
        const float typed = host_->getParameter(c.index);
        const int32_t steps = stepsOf(info);
        if (steps > 0) {
            EXPECT_EQ(zor::choiceIndex(typed, steps), static_cast<int32_t>(c.plain));
        } else {
            // The tolerance allows for the trip through a 0..1 float and scales with the value:
            // 0.0001 at 0 and 0.0081 at 80.
            EXPECT_NEAR(info.toPlain(typed), c.plain, 1e-4f * (1.0f + std::fabs(c.plain)));
        }
    }
}

TEST_F(TextEntry, RefusesWhatNamesNoValue) {
    struct Case {
        int32_t index;
        const char* text;
    };
    // A name has to match as a whole, so "O", "Onn" and "Offset" fail. A choice does not take a
    // bare number, neither an index ("2" for Stereo) nor part of a name ("100" for the filter),
    // although a toggle does. "nan" is refused even though the number reader accepts it, and a
    // decimal comma needs a digit before it.
    const Case cases[] = {
        {kPower, "Onn"},        {kPower, "O"},          {kPower, ""},        {kPower, "yes"},
        {kVolume, "Offset"},    {kVolume, "dB"},        {kThreshold, "nan"}, {kThreshold, "-nan"},
        {kThreshold, "- 8"},    {kRelease, ",5"},       {kStereo, "2"},      {kStereo, "M/S/"},
        {kStereo, "Link Dual"}, {kSidechainHpf, "100"}, {kOversample, "On"}, {kMix, "+-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + ": '" + c.text + "'");
        host_->setParameter(c.index, 0.25f);
        EXPECT_FALSE(host_->setParameterText(c.index, c.text));
        // Exact equality: a refused text must leave the position untouched, and a stepped
        // parameter must keep 0.25 as sent instead of snapping to a step.
        EXPECT_EQ(host_->getParameter(c.index), 0.25f);
    }
}

// Without a comma, a number means what the C library's strtod makes of it in
// the C locale (the locale this test runs in), to the bit and to the
// character where it stops.
TEST(NumberReading, ReadsAsTheCLibraryInTheCLocale) {
    // These cover where reading stops as well as the value: " +1e3x" ends before the x, "1e" after
    // the 1 because the exponent has no digits, and "0x" after the 0. "- 8", "+-1" and "dB" hold
    // no number at all.
    const char* const texts[] = {
        "0.8",   " +1e3x",  "0x1p-2", "0X.8", "-0",   "inf", "-INFINITY", "nan(12)",
        "1e",    "1e+",     ".5",     "5.",   "-.e1", "0x",  "1e400",     "-1e-400",
        "\n\t7", "12.5 dB", "- 8",    "+-1",  "",     "dB",  "00012",     "1.0000000000000000001",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("'") + text + "'");
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        double value = -1.0;
        const char* stop = zor::readNumber(text, value);
        // Without a number both pointers stay at the start of the text, leading blanks included,
        // so the difference is 0.
        EXPECT_EQ(stop - text, end - text);
        if (end != text) {
            // Comparing the bytes tells -0 from 0 and lets a NaN match itself, neither of which ==
            // would do.
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
        }
    }
}

TEST(NumberReading, TakesACommaBetweenDigitsAsTheDecimalSign) {
    struct Case {
        const char* text;
        double value;
        int consumed;  // 0: no number
    };
    // The comma counts once, and only in a plain decimal number that has no point or exponent
    // before it. "1,5e1" is 15, while "1.5,5", "1e1,5", "0x1,8" and "inf,5" stop at the comma.
    // There is no digit grouping: "1,000,000" reads as 1.000 and stops after five characters.
    const Case cases[] = {
        {"0,85", 0.85, 4}, {"-2,25 s", -2.25, 5},  {"1,5e1", 15.0, 5},    {"1,", 1.0, 1},
        {"1,x", 1.0, 1},   {",5", 0.0, 0},         {"1.5,5", 1.5, 3},     {"1e1,5", 10.0, 3},
        {"0x1,8", 1.0, 3}, {"inf,5", INFINITY, 3}, {"1,000,000", 1.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1.0;
        const char* stop = zor::readNumber(c.text, value);
        EXPECT_EQ(stop - c.text, c.consumed);
        if (c.consumed > 0) {
            // Exact on purpose: "0,85" has to give the same double as the literal 0.85, not merely
            // a close one.
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
