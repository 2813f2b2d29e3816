// The golden settings rendered through a VST 3 bundle, the way a VST 3 host
// sends them: each write as a parameter change at offset 0 of the first
// block at or after its frame, a program change through the program-change
// parameter. The same writes reach the signal path before the same blocks
// as through VST 2, so the renders must be the same bit for bit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/vst3_host.h"
#include "tools/golden_render/render_settings.h"

namespace golden {

class Vst3Renderer {
public:
    static std::unique_ptr<Vst3Renderer> open(const std::string& bundle, std::string& error);

    // Renders one setting into `left` and `right` (resized to the signal's
    // length); false when the plug-in cannot be made or refuses the setup.
    bool render(const Setting& setting, const StereoSignal& input, std::vector<float>& left,
                std::vector<float>& right, std::string& error);

private:
    std::unique_ptr<vst3host::Module> module_;
    int32_t classIndex_ = 0;
};

}  // namespace golden
