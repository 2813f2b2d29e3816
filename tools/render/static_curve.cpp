/*
 * Brings a fresh plug-in instance into a given state and lets the framework's tone measurement
 * drive it block by block.
 */
#include "tools/render/static_curve.h"

namespace render {

std::vector<CurvePoint> measureStaticCurve(PluginSession& fresh,
                                           const PluginSession::Snapshot& state,
                                           const StaticCurveSettings& settings) {
    fresh.configure(settings.sampleRate, settings.blockFrames);
    // The state goes in after the configuration and before processing is switched on.
    fresh.restore(state);
    fresh.start();
    testhost::Instance& host = fresh.host();
    std::vector<CurvePoint> curve =
        zor::measureToneSteps(fresh.numInputs(), fresh.numOutputs(), settings,
                              [&host](float** inputs, float** outputs, int32_t frames) {
                                  host.process(inputs, outputs, frames);
                                  // The reports are not used here and would pile up over the
                                  // measurement.
                                  host.clearAutomation();
                              });
    fresh.stop();
    return curve;
}

}  // namespace render
