// The plug-in golden_render plays the test signal through, behind one
// interface: the VST 2 module in the VST 2 test host, or TarnComp.clap in
// the CLAP test host. Both get the same calls in the same order, so their
// renders can be checked against the same reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace golden {

class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    virtual void setSampleRate(float rate) = 0;
    virtual void setMaxBlockSize(int32_t frames) = 0;
    virtual void setProgram(int32_t program) = 0;
    // A host's normalised value (0..1), as a VST 2 host would send it.
    virtual void setParameter(int32_t index, float normalized) = 0;
    virtual void start() = 0;
    virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void stop() = 0;
};

// Opens the plug-in file (a .clap file by its name, otherwise a VST 2
// module) once; make() then gives a fresh instance, or null with a message
// printed.
class RenderModule {
public:
    virtual ~RenderModule() = default;
    virtual std::unique_ptr<RenderTarget> make() = 0;
};

std::unique_ptr<RenderModule> openRenderModule(const std::string& path);

}  // namespace golden
