// Reading typed texts back (PluginTarnComp::parseParameter), for the
// parameters whose display texts are not plain numbers.
//
// Volume and Threshold show their value twice: "0.2 (-59.8 dB)",
// "-0.3 (-2 dBFS)". Confirming such a text unchanged must set a value that
// shows that same text again, which neither figure alone can promise: the
// texts are cut at different places. So the finer figure names the value
// wanted, and where that value would show another text, the value nearest
// to it among those that show the typed text is taken instead. Which value
// shows which text is found by formatting it, as the display does, so this
// holds whatever rounding the display's arithmetic has.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"
#include "framework/value_text.h"

namespace tarn {
namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number a text starts with and, when one follows in parentheses, that
// one too.
struct Figures {
    double first = 0.0;
    double second = 0.0;
    bool hasSecond = false;
};

// False when no number starts the text, or it is a NaN.
bool readFigures(const char* text, Figures& figures) {
    const char* end = zor::readNumber(text, figures.first);
    if (end == text || std::isnan(figures.first)) return false;
    while (isBlank(*end)) ++end;
    if (*end != '(') return true;
    const char* inside = end + 1;
    double second = 0.0;
    if (zor::readNumber(inside, second) != inside && !std::isnan(second)) {
        figures.second = second;
        figures.hasSecond = true;
    }
    return true;
}

// Both figures turned so that each rises with the plain value: Threshold
// shows its value negated, and its level in dBFS falls as it rises.
Figures rising(int32_t index, Figures figures) {
    if (index == kThreshold) {
        figures.first = std::fabs(figures.first);
        figures.second = -figures.second;
    }
    return figures;
}

// Figures compared as texts show them: "-0.0" comes before "+0.0".
bool below(double a, double b) {
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

// Floats in their numeric order as integers, so that a search can halve
// the stretch between two of them.
int64_t orderOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto magnitude = static_cast<int64_t>(bits & 0x7fffffffu);
    return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

float floatAt(int64_t order) {
    const uint32_t bits =
        order < 0 ? static_cast<uint32_t>(-order) | 0x80000000u : static_cast<uint32_t>(order);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The plain values of one parameter in the light of a typed text's figures.
class ShownText {
public:
    ShownText(PluginTarnComp& plugin, int32_t index, const Figures& typed)
        : plugin_(plugin),
          index_(index),
          info_(plugin.parameters[static_cast<size_t>(index)]),
          typed_(rising(index, typed)) {}

    // Where the text that `plain` shows once stored lies against the typed
    // one: -1 below it, 0 the same figures, 1 above. A text without the two
    // figures (Volume's "Off") lies below every text that has them.
    int32_t compare(float plain) {
        const float stored = info_.toPlain(info_.toNormalized(plain));
        std::string text;
        Figures shown;
        if (!plugin_.formatParameter(index_, text, stored) || !readFigures(text.c_str(), shown) ||
            !shown.hasSecond) {
            return -1;
        }
        shown = rising(index_, shown);
        if (below(shown.first, typed_.first) || below(shown.second, typed_.second)) return -1;
        if (below(typed_.first, shown.first) || below(typed_.second, shown.second)) return 1;
        return 0;
    }

    // `wanted` where it shows the typed text; otherwise the value nearest
    // to it that does; `wanted` again where no value shows it (figures
    // that contradict each other). Each figure rises with the value, so the
    // values that show one text lie side by side and halving finds them.
    float nearestShowing(float wanted) {
        if (compare(wanted) == 0) return wanted;
        const float lowest = firstFrom(0);
        if (compare(lowest) != 0) return wanted;
        const float past = firstFrom(1);
        const float highest = compare(past) == 1 ? floatAt(orderOf(past) - 1) : past;
        return wanted < lowest ? lowest : highest;
    }

private:
    // The smallest value of the range that compares at least `least`; the
    // top of the range where none does.
    float firstFrom(int32_t least) {
        int64_t low = orderOf(info_.minValue < info_.maxValue ? info_.minValue : info_.maxValue);
        int64_t high = orderOf(info_.minValue < info_.maxValue ? info_.maxValue : info_.minValue);
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (compare(floatAt(middle)) >= least) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return floatAt(low);
    }

    PluginTarnComp& plugin_;
    int32_t index_;
    const zor::ParameterInfo& info_;
    Figures typed_;
};

}  // namespace

bool PluginTarnComp::parseParameter(int32_t index, const char* text, float& plainValue) {
    if (index == kVolume && zor::isWord(text, "Off")) {
        plainValue = 0.0f;
        return true;
    }
    if (index != kVolume && index != kThreshold && index != kGrMeter) return false;
    Figures typed;
    if (!readFigures(text, typed)) return false;
    if (index == kVolume) {
        // A bare number is the plain value, as the descriptor reads it. The
        // gain in dB is the finer figure (0.1 dB is under 0.6 % of the
        // value, finer than 0.1 anywhere up to 10): it names the value.
        if (!typed.hasSecond) return false;
        // Single precision: the module imports nothing newer than the C
        // library's 2.27 symbols (the double pow of 2.29 would be one).
        const float gain = std::pow(10.0f, zor::toFloat(typed.second) / 40.0f);
        plainValue = ShownText(*this, index, typed).nearestShowing(5.0f * gain);
        return true;
    }
    // Threshold and the meter are shown negated and start at 0, so a
    // negative number can only mean the value it shows; a positive number
    // keeps meaning the plain value. Threshold's level in whole dBFS is the
    // coarser figure: the threshold names the value.
    plainValue = zor::toFloat(std::fabs(typed.first));
    if (index == kThreshold && typed.hasSecond) {
        plainValue = ShownText(*this, index, typed).nearestShowing(plainValue);
    }
    return true;
}

}  // namespace tarn
