/*
 * Builds the plugin's parameter list and its factory programs in one registration call. Three
 * small helpers fill in a parameter description for a numeric range, an on/off switch or a list of
 * texts, and each result is handed to the plugin in turn. The programs follow as bare value lists
 * matched to the parameters by position, so adding, removing or moving a parameter means editing
 * every program in step.
 */
#include "compressor/parameter_table.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "compressor/meter_range.h"
#include "framework/parameter_info.h"
#include "framework/plugin.h"

namespace tarn {
namespace {

// Leaves the kind at ParameterInfo's own default; extra flags are set by the caller on the
// returned value.
zor::ParameterInfo continuous(const char* id, const char* name, const char* unit, float minValue,
                              float maxValue, float defaultValue, int32_t precision) {
    zor::ParameterInfo info;
    info.id = id;
    info.name = name;
    info.unit = unit;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    info.precision = precision;
    return info;
}

zor::ParameterInfo toggle(const char* id, const char* name, float defaultValue) {
    zor::ParameterInfo info;
    info.kind = zor::ParameterKind::Toggle;
    info.id = id;
    info.name = name;
    info.defaultValue = defaultValue;
    return info;
}

// N is deduced from the array, so the number of choices follows the text table. defaultIndex
// counts from 0: the 1 passed for "stereo" picks the second text.
template <size_t N>
zor::ParameterInfo choice(const char* id, const char* name, const char* const (&texts)[N],
                          int32_t defaultIndex) {
    std::vector<std::string> choices(std::begin(texts), std::end(texts));
    return zor::makeChoiceParameter(id, name, choices, defaultIndex);
}

}  // namespace

void registerParametersAndPrograms(zor::Plugin& plugin) {
    plugin.addParameter(continuous("volume", "Volume", "", 0.0f, 10.0f, 5.0f, 1));
    plugin.addParameter(continuous("threshold", "Threshold", "", 0.0f, 16.0f, 8.0f, 1));
    plugin.addParameter(continuous("release", "Release", "s", 0.3f, 1.3f, 0.8f, 2));
    plugin.addParameter(continuous("input", "Input", "dB", -24.0f, 24.0f, 0.0f, 1));
    plugin.addParameter(toggle("power", "Power", 1.0f));
    zor::ParameterInfo attack = continuous("attack", "Attack", "ms", 25.0f, 100.0f, 50.0f, 0);
    attack.logarithmic = true;
    plugin.addParameter(attack);
    plugin.addParameter(choice("schpf", "SC HPF", kSidechainHpfTexts, 0));
    plugin.addParameter(choice("stereo", "Stereo", kStereoTexts, 1));
    plugin.addParameter(continuous("mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 0));
    // The meter takes a slot like any other parameter, so each program carries a 0 for it, tenth
    // in its list.
    zor::ParameterInfo meter =
        continuous("grmeter", "GR Meter", "dB", 0.0f, kMaxGainReductionDb, 0.0f, 1);
    meter.writtenByPlugin = true;  // the gain-reduction meter
    plugin.addParameter(meter);
    plugin.addParameter(choice("oversample", "Oversample", kOversampleTexts, 0));
    plugin.addParameter(toggle("broken", "Broken Mtr", 0.0f));

    // volume, threshold, release, input, power, attack, schpf, stereo, mix,
    // grmeter, oversample, broken
    plugin.addProgram("Classic Tarn", {5.0f, 8.0f, 0.8f, 0.0f, 1, 50, 0, 1, 100, 0, 0, 0});
    plugin.addProgram("Vocal Leveler", {5.5f, 10.0f, 1.0f, 0.0f, 1, 50, 2, 1, 100, 0, 0, 0});
    plugin.addProgram("Drum Bus Glue", {5.5f, 6.0f, 0.3f, 3.0f, 1, 30, 1, 1, 100, 0, 0, 0});
    // Choices are stored as indices: the 3 is the fourth schpf text and the later 1 the second
    // oversample text. Threshold 16, release 0.3 and attack 25 sit exactly on their range limits,
    // so narrowing those ranges would put this program outside them.
    plugin.addProgram("Parallel Smash", {6.0f, 16.0f, 0.3f, 6.0f, 1, 25, 3, 1, 45, 0, 1, 0});
    plugin.addProgram("Bass Squeeze", {5.5f, 12.0f, 0.6f, 0.0f, 1, 64, 0, 1, 100, 0, 0, 0});
    plugin.addProgram("Mix Bus M/S", {5.0f, 5.0f, 1.3f, 0.0f, 1, 80, 2, 2, 100, 0, 1, 0});
    plugin.addProgram("Dual Mono", {5.0f, 8.0f, 0.8f, 0.0f, 1, 50, 0, 0, 100, 0, 0, 0});
}

}  // namespace tarn
