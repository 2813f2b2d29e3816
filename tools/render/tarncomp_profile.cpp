/*
 * Recognises one particular plug-in by comparing a loaded instance with the parameter table built
 * into this program, and fills a profile from that table.
 */
#include "tools/render/tarncomp_profile.h"

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/plugin.h"
#include "host/vst_host.h"

namespace render {

namespace {

// A plug-in object that only holds the registered parameter table.
class ParameterTable : public zor::Plugin {
public:
    // Registration fills the inherited parameter list; no audio runs through this object.
    ParameterTable() { tarn::registerParametersAndPrograms(*this); }
    void processBlock(zor::AudioBlock&) override {}
};

}  // namespace

std::optional<TarnCompProfile> tarnCompProfile(testhost::Instance& instance) {
    if (instance.effect() == nullptr || instance.effect()->uniqueID != tarn::kTarnCompUniqueId) {
        return {};
    }
    const ParameterTable table;
    // Equal counts let the loop use one index for both sides.
    if (instance.numParameters() != table.numParameters()) return {};
    TarnCompProfile profile;
    for (int32_t i = 0; i < table.numParameters(); ++i) {
        const zor::ParameterInfo& info = table.parameters[static_cast<size_t>(i)];
        if (instance.parameterName(i) != info.name) return {};
        // Stored as std::string, so the ids outlive the local table.
        profile.parameterIds.push_back(info.id);
    }
    const zor::ParameterInfo& meter = table.parameters[static_cast<size_t>(tarn::kGrMeter)];
    profile.meterParameter = tarn::kGrMeter;
    // The full span in dB: limits of 0 and 30 would give 30.
    profile.meterRangeDb = meter.maxValue - meter.minValue;
    profile.minSampleRate = tarn::kMinSampleRate;
    profile.maxSampleRate = tarn::kMaxSampleRate;
    return profile;
}

}  // namespace render
