/*
 * Renders one golden setting per render() call through a VST 3 module that open() has loaded,
 * using the first audio class its factory lists. Each render creates its own plug-in instance,
 * sets it up and activates it before any audio. walkRender then drives two callbacks sharing one
 * change list: the first queues parameter writes, the second passes the queue to process() with
 * the next block.
 */
#include "tools/golden_render/vst3_render.h"

namespace golden {

std::unique_ptr<Vst3Renderer> Vst3Renderer::open(const std::string& bundle, std::string& error) {
    std::unique_ptr<Vst3Renderer> renderer(new Vst3Renderer());
    renderer->module_ = vst3host::Module::open(bundle, error);
    if (!renderer->module_) return nullptr;
    const std::vector<int32_t> classes = renderer->module_->audioClasses();
    if (classes.empty()) {
        error = "the factory offers no audio effect";
        return nullptr;
    }
    renderer->classIndex_ = classes.front();
    return renderer;
}

bool Vst3Renderer::render(const Setting& setting, const StereoSignal& input,
                          std::vector<float>& left, std::vector<float>& right, std::string& error) {
    std::unique_ptr<vst3host::Plugin> plugin =
        vst3host::Plugin::create(*module_, classIndex_, error);
    if (!plugin) return false;
    vst3::ParamID programId = 0;
    const bool hasProgramChange =
        plugin->findParameterWithFlags(vst3::ParameterInfo::kIsProgramChange, programId);
    vst3::ParameterInfo programInfo{};
    for (int32_t i = 0; hasProgramChange && i < plugin->parameterCount(); ++i) {
        if (plugin->parameterInfo(i, programInfo) && programInfo.id == programId) break;
    }
    // Program numbers are sent normalised, as number / stepCount: with 7 steps, program 3 becomes
    // 3/7, about 0.429. A step count of 0 is replaced by 1 to keep the division defined.
    const double programSteps = programInfo.stepCount > 0 ? programInfo.stepCount : 1;
    if (!plugin->setup(setting.sampleRateHz, kMaxBlockFrames)) {
        error = "the plug-in refused the stereo 32-bit setup";
        return false;
    }
    if (!plugin->activate(true)) {
        error = "the plug-in refused to activate";
        return false;
    }

    vst3host::ParameterChanges changes;
    // Queued before the walk starts, so it arrives with the first block; a negative program queues
    // nothing.
    if (setting.program >= 0 && hasProgramChange) {
        changes.add(programId, 0, setting.program / programSteps);
    }
    left.assign(input.left.size(), 0.0f);
    right.assign(input.right.size(), 0.0f);
    bool failed = false;
    walkRender(
        setting,
        [&](const ParameterWrite& write) {
            if (write.index == kProgramChange) {
                changes.add(programId, 0, static_cast<double>(write.normalized) / programSteps);
            } else {
                // The write names a parameter by its place in the list, but changes are addressed
                // by ID.
                vst3::ParameterInfo info{};
                plugin->parameterInfo(write.index, info);
                changes.add(info.id, 0, write.normalized);
            }
        },
        [&](int64_t frame, int32_t frames) {
            const size_t at = static_cast<size_t>(frame);
            float* inputs[2] = {const_cast<float*>(&input.left[at]),
                                const_cast<float*>(&input.right[at])};
            float* outputs[2] = {&left[at], &right[at]};
            // After one failure the short circuit skips process() for the remaining blocks.
            failed =
                failed || plugin->process(inputs, outputs, frames, &changes) != vst3::kResultOk;
            // Emptied after each block so that a change is delivered only once.
            changes.clear();
        });
    if (failed) {
        error = "process failed";
        return false;
    }
    plugin->activate(false);
    return true;
}

}  // namespace golden
