/*
 * Builds a compressor instance around a given signal kernel and turns parameter values into
 * display text. The default constructor and the factory both ask for the selected kernel, but only
 * the factory can answer null instead of an instance. In formatting, toggle and choice text comes
 * from the stored value, numeric text from the value passed in.
 */
#include "compressor/plugin_tarncomp.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "compressor/log10_rounded.h"
#include "compressor/product_names.h"
#include "framework/parameter_info.h"
#include "framework/value_text.h"
#include "tarncomp_version.h"

namespace tarn {

PluginTarnComp::PluginTarnComp(const SignalKernel& hotLoop) : kernel(&hotLoop) {
    effectName = kEffectName;
    vendorName = "Korvane";
    uniqueId = kTarnCompUniqueId;
    effectVersion = kEffectVersion;
    isSynth = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    writesEveryOutput = true;  // both outputs, whole, whenever all four channels are there
    initialDelay = kCoreLatencyFrames;
    tailSize = 1;  // the VST 2 answer for "no tail"
    // reset and readParameters load these cells without checking, so they must exist before
    // construction ends.
    registerParametersAndPrograms(*this);
    // The cores design their half-band taps in their own constructors.
}

PluginTarnComp::PluginTarnComp() : PluginTarnComp(*selectedKernel()) {}

zor::Plugin* createTarnComp() {
    const SignalKernel* kernel = selectedKernel();
    if (kernel == nullptr) return nullptr;
    return new (std::nothrow) PluginTarnComp(*kernel);
}

bool PluginTarnComp::formatParameter(int32_t index, std::string& text, float plainValue) {
    const zor::ParameterInfo& info = parameters[static_cast<size_t>(index)];
    const float normalized = parameterValue(index);
    if (info.kind == zor::ParameterKind::Toggle) {
        text = zor::choiceIndex(normalized, 2) == 0 ? "Off" : "On";
        return true;
    }
    if (info.kind == zor::ParameterKind::Choice) {
        const int32_t count = static_cast<int32_t>(info.choices.size());
        // With no choices there is no valid index, so leave before the lookup.
        if (count == 0) return false;
        text = info.choices[static_cast<size_t>(zor::choiceIndex(normalized, count))];
        return true;
    }
    char buffer[32];
    if (index == kGrMeter) {
        std::snprintf(buffer, sizeof buffer, "-%.1f dB", static_cast<double>(plainValue));
    } else if (index == kThreshold) {
        // Shown as a negative number; a value that would print as -0.0 prints as 0.0.
        const float shown = plainValue < 0.05f ? 0.0f : -plainValue;
        const float dbfs = thresholdDbOf(plainValue);
        std::snprintf(buffer, sizeof buffer, "%.1f (%.0f dBFS)", static_cast<double>(shown),
                      static_cast<double>(dbfs));
    } else if (index == kVolume) {
        // Catches zero before the logarithm, which has no finite value there.
        if (plainValue <= 0.001f) {
            text = "Off";
            return true;
        }
        // Agrees with the squared gain in controlTargets: 20 log10 of a square is 40 log10, so
        // volume 10 gives 40 * 0.301 and shows "10.0 (+12.0 dB)".
        const float gainDb = 40.0f * log10Rounded(plainValue / 5.0f);
        std::snprintf(buffer, sizeof buffer, "%.1f (%+.1f dB)", static_cast<double>(plainValue),
                      static_cast<double>(gainDb));
    } else {
        // No text is made for the remaining parameters; the caller's string stays untouched.
        return false;
    }
    text = buffer;
    return true;
}

}  // namespace tarn
