// Parameter descriptor: the mappings between normalised and plain values,
// the default display texts and choiceIndex, including the places where the
// stepped kinds deliberately disagree (toPlain rounds, choiceIndex bands).
#include "framework/parameter_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using zor::choiceIndex;
using zor::ParameterInfo;
using zor::ParameterKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bounds are taken as given, even when minValue is the larger one, so falling ranges can be
// built here. Skew, precision and the logarithmic flag keep their defaults, which makes the result
// linear until a test changes them.
ParameterInfo ranged(ParameterKind kind, float minValue, float maxValue) {
    ParameterInfo info;
    info.kind = kind;
    info.minValue = minValue;
    info.maxValue = maxValue;
    return info;
}

// Entries are named after their index, c0 up to c(count - 1), so an expected text tells which
// index was picked. A count of 0 hands over an empty list.
ParameterInfo choiceWith(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back("c" + std::to_string(i));
    return zor::makeChoiceParameter("choice", "Choice", texts, 0);
}

// A Toggle needs no bounds set, since the default range is already 0 to 1.
ParameterInfo toggle() {
    ParameterInfo info;
    info.kind = ParameterKind::Toggle;
    return info;
}

// Copying the bytes reads the representation without breaking the aliasing rules. Comparing bits
// is stricter than comparing floats, because 0 and -0 are equal as floats but differ here.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(ParameterInfo, FreshDescriptorIsALinearUnitRange) {
    const ParameterInfo info;
    EXPECT_EQ(info.kind, ParameterKind::Continuous);
    EXPECT_TRUE(info.id.empty() && info.name.empty() && info.unit.empty());
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.0f);
    EXPECT_EQ(info.skew, 1.0f);
    EXPECT_FALSE(info.logarithmic);
    EXPECT_EQ(info.precision, 2);
    EXPECT_TRUE(info.automatable);
    EXPECT_TRUE(info.choices.empty());
}

TEST(ParameterInfo, MakeChoiceParameterTakesOverTheTexts) {
    std::vector<std::string> texts{"Off", "100 Hz", "250 Hz"};
    const ParameterInfo info = zor::makeChoiceParameter("schpf", "SC HPF", texts, 2);
    // The caller's vector is emptied by the call, so the expected list is written out again below.
    // Code that still needs the texts afterwards has to keep its own copy.
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(info.kind, ParameterKind::Choice);
    EXPECT_EQ(info.id, "schpf");
    EXPECT_EQ(info.name, "SC HPF");
    EXPECT_EQ(info.choices, (std::vector<std::string>{"Off", "100 Hz", "250 Hz"}));
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 2.0f);
    EXPECT_EQ(info.defaultValue, 2.0f);
    EXPECT_TRUE(info.unit.empty());
    EXPECT_EQ(info.precision, 2);
    EXPECT_EQ(info.skew, 1.0f);
    EXPECT_FALSE(info.logarithmic);
    EXPECT_TRUE(info.automatable);

    // An empty list has no last index, so the upper bound must come out as 0 and not as count - 1.
    std::vector<std::string> none;
    EXPECT_EQ(zor::makeChoiceParameter("e", "E", none, 0).maxValue, 0.0f);
}

// The host's normalised value and the plug-in's reading of a stepped
// parameter differ on purpose: toPlain rounds, choiceIndex cuts into bands.
TEST(ParameterInfo, SixEntryChoiceRoundsWhereChoiceIndexBands) {
    const ParameterInfo info = choiceWith(6);
    EXPECT_EQ(info.toPlain(0.3f), 2.0f);  // 0.3 * 5 = 1.5, half away from zero
    // Band k runs from about k/6 to (k + 1)/6, so 0.3 falls in band 1 (0.1667 to 0.3333). Rounding
    // changes from 1 to 2 already at 1.5/5 = 0.3, which is why the two disagree here.
    EXPECT_EQ(choiceIndex(0.3f, 6), 1);   // trunc(0.3 * 6 + 0.0001)
}

TEST(ChoiceIndex, EdgeCases) {
    struct Case {
        float normalized;
        int32_t n;
        int32_t expected;
    };
    // The offset decides the close cases: 0.49996 * 2 + 0.0001 = 1.00002 gives 1, while 0.4999 * 2
    // + 0.0001 = 0.9999 gives 0. At 1.0 with n = 6 the sum 6.0001 would be index 6 and is limited
    // to 5. Counts of 1 and below give 0. For 1e30 and the infinities the limit has to act before
    // the conversion to an integer, which is undefined for values that do not fit.
    const Case cases[] = {
        {1.0f, 6, 5},     {0.0f, 6, 0},    {0.999f, 6, 5},      {0.5f, 2, 1}, {0.4999f, 2, 0},
        {0.49996f, 2, 1}, {-0.5f, 4, 0},   {1.5f, 4, 3},        {kNaN, 4, 0}, {kInf, 4, 3},
        {-kInf, 4, 0},    {1e30f, 3, 2},   {0.7f, 1, 0},        {0.7f, 0, 0}, {0.7f, -3, 0},
        {-0.0f, 3, 0},    {0.1666f, 6, 0}, {1.0f / 6.0f, 6, 1}, {0.5f, 3, 1}, {0.6666f, 3, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choiceIndex(c.normalized, c.n), c.expected)
            << "normalized " << c.normalized << ", n " << c.n;
    }
    for (int32_t n = 1; n <= 16; ++n) EXPECT_EQ(choiceIndex(0.0f, n), 0) << n;
}

TEST(ChoiceIndex, GivesEveryIndexBackFromItsNormalizedPosition) {
    for (size_t n = 2; n <= 12; ++n) {
        const ParameterInfo info = choiceWith(n);
        for (size_t k = 0; k < n; ++k) {
            // Index k sits at k / (n - 1), and multiplied by n that is k + k / (n - 1). The extra
            // part stays below 1 until the last index, where the upper limit catches it. With n =
            // 12, k = 1 gives 12/11 = 1.09, so 1, and k = 11 gives 12, limited to 11.
            const float normalized = info.toNormalized(static_cast<float>(k));
            EXPECT_EQ(choiceIndex(normalized, static_cast<int32_t>(n)), static_cast<int32_t>(k))
                << "n " << n << ", k " << k;
            EXPECT_EQ(info.toPlain(normalized), static_cast<float>(k));
        }
    }
}

// The 0.0001 offset moves the switching point of a two-position parameter
// just below 0.5, while toPlain of a Toggle switches at exactly 0.5.
TEST(ChoiceIndex, TwoPositionSwitchPointSitsJustBelowToggleRounding) {
    const ParameterInfo info = toggle();
    const float justBelowHalf = 0.49996f;
    EXPECT_EQ(choiceIndex(justBelowHalf, 2), 1);
    EXPECT_EQ(info.toPlain(justBelowHalf), 0.0f);
    // 0.49994 * 2 + 0.0001 = 0.99998 is still below 1, so the band edge lies between this value
    // and 0.49996.
    EXPECT_EQ(choiceIndex(0.49994f, 2), 0);
    EXPECT_EQ(info.toPlain(0.5f), 1.0f);
    // This is the largest float below 0.5. Together with the line above it pins the switch to one
    // exact float.
    EXPECT_EQ(info.toPlain(std::nextafter(0.5f, 0.0f)), 0.0f);
}

TEST(ParameterInfo, GeometricMappingIsInverseOfItself) {
    ParameterInfo info = ranged(ParameterKind::Continuous, 25.0f, 100.0f);
    info.logarithmic = true;
    // The geometric law is min * (max / min)^n, here 25 * 4^0.5 = 50. The way back is ln(50 / 25)
    // / ln(4) = 0.5.
    EXPECT_FLOAT_EQ(info.toPlain(0.5f), 50.0f);
    EXPECT_FLOAT_EQ(info.toNormalized(50.0f), 0.5f);
    EXPECT_FLOAT_EQ(info.toPlain(0.0f), 25.0f);
    EXPECT_FLOAT_EQ(info.toPlain(1.0f), 100.0f);
    // Plain values outside the range are clamped, so the ends come out as exactly 0 and 1 and are
    // compared without tolerance.
    EXPECT_EQ(info.toNormalized(10.0f), 0.0f);
    EXPECT_EQ(info.toNormalized(1000.0f), 1.0f);
    for (int i = 0; i <= 100; ++i) {
        const float normalized = static_cast<float>(i) / 100.0f;
        // Both directions round in float, so the round trip is only close, not exact.
        EXPECT_NEAR(info.toNormalized(info.toPlain(normalized)), normalized, 1e-6f) << i;
    }
}

TEST(ParameterInfo, GeometricNeedsBothBoundsAboveZero) {
    // A ratio max / min has no usable logarithm when min is 0 or negative, so the flag is ignored
    // and the linear result is expected: 25 for a minimum of 0, and -10 + 0.25 * 110 = 17.5 for
    // -10.
    for (const float minValue : {0.0f, -10.0f}) {
        ParameterInfo info = ranged(ParameterKind::Continuous, minValue, 100.0f);
        info.logarithmic = true;
        const float quarterPlain = minValue + 0.25f * (100.0f - minValue);
        EXPECT_FLOAT_EQ(info.toPlain(0.25f), quarterPlain) << minValue;
        EXPECT_FLOAT_EQ(info.toNormalized(quarterPlain), 0.25f) << minValue;
    }
    // With a bound at or below 0 the skew law applies, also for a geometric flag.
    ParameterInfo skewed = ranged(ParameterKind::Continuous, 0.0f, 100.0f);
    skewed.logarithmic = true;
    skewed.skew = 2.0f;
    EXPECT_FLOAT_EQ(skewed.toPlain(0.25f), 50.0f);
    EXPECT_FLOAT_EQ(skewed.toNormalized(50.0f), 0.25f);
}

TEST(ParameterInfo, SkewUsesReciprocalExponentTowardsPlain) {
    ParameterInfo info = ranged(ParameterKind::Continuous, 0.0f, 100.0f);
    info.skew = 2.0f;
    // Towards plain the exponent is 1 / skew: 100 * 0.25^(1/2) = 50. Towards normalised it is skew
    // itself: (50 / 100)^2 = 0.25. Swapping the two would still pass a round trip, so each
    // direction is checked against a number.
    EXPECT_FLOAT_EQ(info.toPlain(0.25f), 50.0f);
    EXPECT_FLOAT_EQ(info.toNormalized(50.0f), 0.25f);
    EXPECT_EQ(info.toPlain(0.0f), 0.0f);
    EXPECT_EQ(info.toPlain(1.0f), 100.0f);
}

TEST(ParameterInfo, FallingRangeMapsMinAtZeroAndClampsBetweenTheBounds) {
    for (const ParameterKind kind : {ParameterKind::Continuous, ParameterKind::Integer}) {
        const ParameterInfo info = ranged(kind, 10.0f, 0.0f);
        EXPECT_EQ(info.toPlain(0.0f), 10.0f);
        EXPECT_EQ(info.toPlain(1.0f), 0.0f);
        // (2 - 10) / (0 - 10) = 0.8. The clamp has to use the smaller bound as its lower limit,
        // whichever field holds it; 20 then ends at 10, position 0, and -5 ends at 0, position 1.
        EXPECT_FLOAT_EQ(info.toNormalized(2.0f), 0.8f);
        EXPECT_EQ(info.toNormalized(20.0f), 0.0f);
        EXPECT_EQ(info.toNormalized(-5.0f), 1.0f);
    }
    // The geometric law also works downwards: the ratio is 25 / 100, and 100 * 0.25^0.5 = 50.
    ParameterInfo geometric = ranged(ParameterKind::Continuous, 100.0f, 25.0f);
    geometric.logarithmic = true;
    EXPECT_FLOAT_EQ(geometric.toPlain(0.5f), 50.0f);
    EXPECT_FLOAT_EQ(geometric.toNormalized(50.0f), 0.5f);
}

TEST(ParameterInfo, EqualBoundsNormalizeToZero) {
    for (const ParameterKind kind : {ParameterKind::Continuous, ParameterKind::Integer}) {
        ParameterInfo info = ranged(kind, 3.0f, 3.0f);
        // With equal bounds the linear law would divide by a range of 0 and the geometric one by
        // ln(3 / 3) = 0. Setting the flag on bounds above 0 makes the continuous case meet the
        // second of these.
        info.logarithmic = true;
        for (const float plain : {-100.0f, 0.0f, 3.0f, 7.0f, kInf, -kInf}) {
            EXPECT_EQ(info.toNormalized(plain), 0.0f) << plain;
        }
        EXPECT_EQ(info.toPlain(0.7f), 3.0f);
    }
}

TEST(ParameterInfo, IntegerRoundsHalvesAwayFromZero) {
    EXPECT_EQ(ranged(ParameterKind::Integer, 0.0f, 3.0f).toPlain(0.5f), 2.0f);    // 1.5
    EXPECT_EQ(ranged(ParameterKind::Integer, -3.0f, 0.0f).toPlain(0.5f), -2.0f);  // -1.5
    // Here the rounding rule shows: rounding halves to even would give 2. The -1.5 above rules out
    // floor(x + 0.5), which would give -1.
    EXPECT_EQ(ranged(ParameterKind::Integer, 0.0f, 5.0f).toPlain(0.5f), 3.0f);    // 2.5
    EXPECT_EQ(ranged(ParameterKind::Integer, 0.0f, 10.0f).toPlain(0.44f), 4.0f);  // 4.4
    // No rounding towards normalised: 1.4 of 0..4 is 0.35.
    EXPECT_FLOAT_EQ(ranged(ParameterKind::Integer, 0.0f, 4.0f).toNormalized(1.4f), 0.35f);
}

TEST(ParameterInfo, ThreeEntryChoiceNormalizesWithoutRounding) {
    const ParameterInfo info = choiceWith(3);
    // 1.4 / 2 = 0.7 keeps the fraction, and only the way back snaps to an entry: 0.7 * 2 = 1.4
    // becomes 1.
    EXPECT_FLOAT_EQ(info.toNormalized(1.4f), 0.7f);
    EXPECT_EQ(info.toPlain(0.7f), 1.0f);
    EXPECT_EQ(info.toNormalized(-2.0f), 0.0f);
    EXPECT_EQ(info.toNormalized(7.0f), 1.0f);
    EXPECT_EQ(info.toPlain(0.25f), 1.0f);  // 0.5 rounds up
    EXPECT_EQ(info.toPlain(0.2499f), 0.0f);
}

TEST(ParameterInfo, ChoiceWithFewerThanTwoEntriesIsAlwaysZero) {
    for (const size_t count : {size_t{0}, size_t{1}}) {
        const ParameterInfo info = choiceWith(count);
        EXPECT_EQ(info.toPlain(0.8f), 0.0f) << count;
        EXPECT_EQ(info.toNormalized(3.0f), 0.0f) << count;
    }
    // Without entries there is no index to clamp to, so the text is empty. With one entry any
    // value ends at c0.
    EXPECT_EQ(choiceWith(0).formatValue(0.0f), "");
    EXPECT_EQ(choiceWith(1).formatValue(5.0f), "c0");
}

TEST(ParameterInfo, ToggleSwitchesAtHalf) {
    const ParameterInfo info = toggle();
    // A Toggle snaps in this direction too, unlike Integer and Choice. The display text uses the
    // same threshold, so text and position agree.
    EXPECT_EQ(info.toNormalized(0.49f), 0.0f);
    EXPECT_EQ(info.toNormalized(0.5f), 1.0f);
    EXPECT_EQ(info.toNormalized(7.0f), 1.0f);
    EXPECT_EQ(info.formatValue(0.49f), "Off");
    EXPECT_EQ(info.formatValue(0.5f), "On");
}

// toPlain clamps its argument; a NaN reads as 0, and toNormalized passes a
// NaN on so the registry can refuse it instead of storing some position.
TEST(ParameterInfo, OutOfRangeAndNonFiniteArguments) {
    ParameterInfo attack = ranged(ParameterKind::Continuous, 25.0f, 100.0f);
    attack.logarithmic = true;
    // One descriptor per mapping law, so each branch meets the same odd arguments. The linear and
    // the geometric one are both Continuous and print the same number on failure.
    const ParameterInfo descriptors[] = {
        ranged(ParameterKind::Continuous, -24.0f, 24.0f),
        ranged(ParameterKind::Integer, 0.0f, 8.0f),
        toggle(),
        choiceWith(6),
        attack,
    };
    for (const ParameterInfo& info : descriptors) {
        const auto kind = static_cast<int>(info.kind);
        EXPECT_EQ(info.toPlain(-3.0f), info.toPlain(0.0f)) << kind;
        EXPECT_EQ(info.toPlain(-kInf), info.toPlain(0.0f)) << kind;
        EXPECT_EQ(info.toPlain(kNaN), info.toPlain(0.0f)) << kind;
        EXPECT_EQ(info.toPlain(3.0f), info.toPlain(1.0f)) << kind;
        EXPECT_EQ(info.toPlain(kInf), info.toPlain(1.0f)) << kind;
        // For a Toggle a bare comparison with 0.5 is false for NaN and would give Off, so NaN has
        // to be passed on deliberately.
        EXPECT_TRUE(std::isnan(info.toNormalized(kNaN))) << kind;
        EXPECT_EQ(info.toNormalized(kInf), 1.0f) << kind;
        EXPECT_EQ(info.toNormalized(-kInf), 0.0f) << kind;
    }
}

// Every target must compute the same plain values, so the linear mapping is
// one fused multiply-add, not a multiply and a separately rounded add.
TEST(ParameterInfo, LinearAndIntegerMappingsAreFused) {
    const ParameterInfo linear = ranged(ParameterKind::Continuous, 0.3f, 1.3f);
    ParameterInfo skewed = linear;
    skewed.skew = 3.0f;
    int differsFromUnfused = 0;
    for (int i = 0; i <= 4096; ++i) {
        // Dividing by 4096, a power of two, is exact, so the position adds no rounding error of
        // its own.
        const float n = static_cast<float>(i) / 4096.0f;
        const float range = linear.maxValue - linear.minValue;
        const float fused = std::fma(n, range, linear.minValue);
        EXPECT_EQ(bitsOf(linear.toPlain(n)), bitsOf(fused)) << n;
        // The reference must round in the same places as the mapping: the exponent 1 / skew is a
        // float, and only the final multiply and add are fused.
        const float skewFused = std::fma(range, std::pow(n, 1.0f / 3.0f), linear.minValue);
        EXPECT_EQ(bitsOf(skewed.toPlain(n)), bitsOf(skewFused)) << n;
        // volatile: the product is rounded on its own whatever the compiler flags.
        const volatile float product = n * range;
        if (bitsOf(product + linear.minValue) != bitsOf(fused)) ++differsFromUnfused;
    }
    // Guards the test itself: the range above does tell the two apart.
    EXPECT_GT(differsFromUnfused, 0);
}

TEST(FormatValue, ContinuousNeverShowsNegativeZero) {
    struct Case {
        int32_t precision;
        float plain;
        const char* expected;
    };
    // Whether to drop the sign depends on the rounded text, not on the value: -0.04 with one
    // decimal would print as -0.0 and becomes 0.0, while -0.06 rounds to -0.1 and keeps its sign.
    const Case cases[] = {
        {1, -0.04f, "0.0"}, {1, -0.06f, "-0.1"},    {0, -0.4f, "0"},         {0, -0.6f, "-1"},
        {2, -0.0f, "0.00"}, {2, 0.8f, "0.80"},      {1, 24.0f, "24.0"},      {1, -24.0f, "-24.0"},
        {0, 50.0f, "50"},   {3, -0.0004f, "0.000"}, {3, -0.0006f, "-0.001"}, {1, -kInf, "-inf"},
        {1, kInf, "inf"},
    };
    for (const Case& c : cases) {
        ParameterInfo info;
        info.precision = c.precision;
        EXPECT_EQ(info.formatValue(c.plain), c.expected)
            << "precision " << c.precision << ", plain " << c.plain;
    }
}

TEST(FormatValue, ContinuousTextIsBoundedByItsBuffer) {
    ParameterInfo info;
    info.precision = 60;
    const std::string text = info.formatValue(-3.0e38f);
    // The full text would take 1 sign, 39 digits, a point and 60 decimals, 101 characters in all.
    // It is cut at the end to 63.
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.front(), '-');
}

TEST(FormatValue, IntegerAndChoiceRoundHalvesAwayFromZero) {
    const ParameterInfo integer = ranged(ParameterKind::Integer, -10.0f, 10.0f);
    EXPECT_EQ(integer.formatValue(2.5f), "3");
    EXPECT_EQ(integer.formatValue(-1.5f), "-2");
    // -0.4 rounds to negative zero, which must not show its sign.
    EXPECT_EQ(integer.formatValue(-0.4f), "0");
    EXPECT_EQ(integer.formatValue(7.0f), "7");

    const ParameterInfo choice = choiceWith(4);
    EXPECT_EQ(choice.formatValue(1.5f), "c2");
    EXPECT_EQ(choice.formatValue(1.49f), "c1");
    EXPECT_EQ(choice.formatValue(-3.0f), "c0");
    EXPECT_EQ(choice.formatValue(99.0f), "c3");
    // NaN has no defined conversion to an index, so it has to be caught first; it shows the first
    // entry.
    EXPECT_EQ(choice.formatValue(kNaN), "c0");
}

}  // namespace
