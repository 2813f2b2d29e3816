/*
 * Puts VST 2 and CLAP plug-ins behind one rendering interface, so the same walk over a setting
 * drives either format. Opening a path loads the library and yields a module object, whose make()
 * creates a plug-in instance and wraps it in a target. A target expects its sample rate and block
 * size first, then start(), then blocks, then stop(); parameter writes may come before or between
 * blocks. Load and creation errors are printed here and come back as null.
 */
#include "tools/golden_render/render_target.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/clap_host.h"
#include "host/vst_host.h"

namespace golden {
namespace {

class Vst2Target final : public RenderTarget {
public:
    explicit Vst2Target(std::unique_ptr<testhost::Instance> instance)
        : instance_(std::move(instance)) {}
    void setSampleRate(float rate) override { instance_->setSampleRate(rate); }
    void setMaxBlockSize(int32_t frames) override { instance_->setBlockSize(frames); }
    void setProgram(int32_t program) override { instance_->setProgram(program); }
    void setParameter(int32_t index, float normalized) override {
        instance_->setParameter(index, normalized);
    }
    void start() override { instance_->setMains(true); }
    void process(float** inputs, float** outputs, int32_t frames) override {
        instance_->process(inputs, outputs, frames);
        instance_->clearAutomation();  // the meter reports are not part of the render
    }
    void stop() override { instance_->setMains(false); }

private:
    std::unique_ptr<testhost::Instance> instance_;
};

class Vst2Module final : public RenderModule {
public:
    explicit Vst2Module(std::unique_ptr<testhost::Module> module) : module_(std::move(module)) {}
    // Each call makes a separate instance, so no state carries over from one rendered setting to
    // the next.
    std::unique_ptr<RenderTarget> make() override {
        testhost::LoadError error = testhost::LoadError::None;
        std::unique_ptr<testhost::Instance> instance =
            testhost::Instance::create(*module_, testhost::HostScript{}, error);
        if (!instance) {
            std::fprintf(stderr, "golden_render: cannot create the plug-in: %s\n",
                         testhost::describe(error));
            return nullptr;
        }
        return std::make_unique<Vst2Target>(std::move(instance));
    }

private:
    // Keeps the library loaded while its instances run, so a target made here has to be destroyed
    // before this object.
    std::unique_ptr<testhost::Module> module_;
};

// A CLAP host given a VST 2 host's calls: values set before processing
// starts go through the parameter flush, later ones as events at the start
// of the next block; a program change is a preset load. A stepped
// parameter's normalised value becomes its nearest position.
class ClapTarget final : public RenderTarget {
public:
    explicit ClapTarget(std::unique_ptr<testhost::ClapInstance> instance)
        : instance_(std::move(instance)) {}
    void setSampleRate(float rate) override { rate_ = rate; }
    void setMaxBlockSize(int32_t frames) override { maxFrames_ = static_cast<uint32_t>(frames); }
    void setProgram(int32_t program) override {
        const std::string key = std::to_string(program);
        instance_->loadPreset(clap::kPresetLocationPlugin, nullptr, key.c_str());
    }
    void setParameter(int32_t index, float normalized) override {
        clap::ParamInfo info{};
        // The index is a position in the plug-in's parameter list, while events need the id found
        // there. An index the plug-in refuses is dropped without a message.
        if (!instance_->paramInfo(static_cast<uint32_t>(index), info)) return;
        double value = normalized;
        if ((info.flags & clap::kParamIsStepped) != 0) {
            // With a range of 0 to 5, a normalised 0.4 becomes 2. A continuous value skips this
            // scaling and is sent unchanged, which relies on its range being 0 to 1.
            value = std::round(info.min_value + normalized * (info.max_value - info.min_value));
        }
        pending_.push_back({0, info.id, value});
        // Before start() no block is coming to carry the write, so it is delivered at once. Once
        // active, writes gather in call order until process() takes them.
        if (!instance_->active()) {
            instance_->flush(pending_);
            pending_.clear();
        }
    }
    // The rate and block size take effect only here, so both setters must run earlier. The minimum
    // of 1 admits the one-frame blocks of the pattern.
    void start() override { instance_->activate(rate_, 1, maxFrames_); }
    void process(float** inputs, float** outputs, int32_t frames) override {
        instance_->process(inputs, outputs, static_cast<uint32_t>(frames), pending_);
        // Without this the same writes would be sent again with every later block.
        pending_.clear();
        instance_->clearOutputEvents();
    }
    void stop() override { instance_->deactivate(); }

private:
    std::unique_ptr<testhost::ClapInstance> instance_;
    std::vector<testhost::ClapParamEvent> pending_;
    double rate_ = 44100.0;
    uint32_t maxFrames_ = 1024;
};

class ClapModule final : public RenderModule {
public:
    explicit ClapModule(std::unique_ptr<testhost::ClapModule> module)
        : module_(std::move(module)) {}
    std::unique_ptr<RenderTarget> make() override {
        std::string error;
        std::unique_ptr<testhost::ClapInstance> instance =
            testhost::ClapInstance::create(*module_, "", error);
        if (!instance) {
            std::fprintf(stderr, "golden_render: cannot create the plug-in: %s\n", error.c_str());
            return nullptr;
        }
        return std::make_unique<ClapTarget>(std::move(instance));
    }

private:
    std::unique_ptr<testhost::ClapModule> module_;
};

bool endsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The suffix alone picks the format, and its case matters: any path not ending in ".clap" is
// loaded as VST 2.
std::unique_ptr<RenderModule> openRenderModule(const std::string& path) {
    if (endsWith(path, ".clap")) {
        std::string error;
        std::unique_ptr<testhost::ClapModule> module = testhost::ClapModule::open(path, error);
        if (!module) {
            std::fprintf(stderr, "golden_render: cannot load %s: %s\n", path.c_str(),
                         error.c_str());
            return nullptr;
        }
        return std::make_unique<ClapModule>(std::move(module));
    }
    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    std::unique_ptr<testhost::Module> module = testhost::Module::open(path, error, &detail);
    if (!module) {
        std::fprintf(stderr, "golden_render: cannot load %s: %s %s\n", path.c_str(),
                     testhost::describe(error), detail.c_str());
        return nullptr;
    }
    return std::make_unique<Vst2Module>(std::move(module));
}

}  // namespace golden
