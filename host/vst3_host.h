// A small VST 3 host: loads a bundle (or its .so), creates the class its
// factory offers and drives the component, processor and controller the way
// a host does, with the parameter changes, streams and component handler a
// host provides.
//
// Used by the VST 3 tests, the golden renderer and the fuzzer. Works with a
// component that is its own controller and with a separate controller class
// (as most third-party plug-ins have). Failures come back as false or null,
// never as crashes of the host itself. One thread drives one instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vst3/vst3_abi.h"

namespace vst3host {

// The shared object of a bundle for this machine:
// BUNDLE/Contents/<arch>-linux/<name>.so; a path to a file is kept as it is.
std::string binaryPath(const std::string& bundleOrBinary);

// The host's context for the factory and every component: its name; it
// creates nothing (no messages, no attribute lists).
class HostApplication final : public vst3::IHostApplication {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID, vst3::TUID, void** object) override;
};
HostApplication& hostContext();

class Module {
public:
    // Loads the binary, calls ModuleEntry and takes the factory; null with
    // the reason in `error` when any of that fails.
    static std::unique_ptr<Module> open(const std::string& bundleOrBinary, std::string& error);
    ~Module();  // ModuleExit, then unloads

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }
    // Classes of the "Audio Module Class" category, by factory index.
    std::vector<int32_t> audioClasses() const;

private:
    Module() = default;
    void* handle_ = nullptr;
    vst3::ModuleExitProc exit_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
};

// An in-memory IBStream. `maxPerCall` limits what one read or write moves,
// the way a file or pipe may; 0 means no limit.
class MemoryStream final : public vst3::IBStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, int32_t maxPerCall = 0);
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
    vst3::tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
    vst3::tresult seek(int64_t pos, int32_t mode, int64_t* result) override;
    vst3::tresult tell(int64_t* pos) override;

    std::vector<uint8_t> bytes;
    size_t position = 0;
    int32_t maxPerCall = 0;
    int32_t calls = 0;
};

// One queue of points of one parameter, with room reserved up front so the
// plug-in's addPoint during process allocates nothing.
class ValueQueue final : public vst3::IParamValueQueue {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return static_cast<int32_t>(points.size()); }
    vst3::tresult getPoint(int32_t index, int32_t& sampleOffset, vst3::ParamValue& value) override;
    vst3::tresult addPoint(int32_t sampleOffset, vst3::ParamValue value, int32_t& index) override;

    struct Point {
        int32_t offset;
        vst3::ParamValue value;
    };
    vst3::ParamID id = 0;
    std::vector<Point> points;
};

class ParameterChanges final : public vst3::IParameterChanges {
public:
    static constexpr size_t kQueues = 64;
    static constexpr size_t kPointsPerQueue = 256;
    ParameterChanges();
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getParameterCount() override { return static_cast<int32_t>(used_); }
    vst3::IParamValueQueue* getParameterData(int32_t index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, int32_t& index) override;

    // A point appended to `id`'s queue as given, sorted or not.
    void add(vst3::ParamID id, int32_t offset, vst3::ParamValue value);
    void clear();
    // The last value given for `id`, or `fallback` when it has none.
    vst3::ParamValue last(vst3::ParamID id, vst3::ParamValue fallback) const;
    const ValueQueue* queue(vst3::ParamID id) const;

private:
    std::vector<ValueQueue> queues_;
    size_t used_ = 0;
};

// The host's component handler: counts what the plug-in asks for, and
// records its edits in order.
class ComponentHandler final : public vst3::IComponentHandler {
public:
    // One call of beginEdit ('b'), performEdit ('p') or endEdit ('e').
    struct EditCall {
        char kind;
        vst3::ParamID id;
        vst3::ParamValue value;
    };

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::tresult beginEdit(vst3::ParamID id) override {
        editCalls.push_back({'b', id, 0.0});
        return vst3::kResultOk;
    }
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue value) override {
        ++edits;
        editCalls.push_back({'p', id, value});
        return vst3::kResultOk;
    }
    vst3::tresult endEdit(vst3::ParamID id) override {
        editCalls.push_back({'e', id, 0.0});
        return vst3::kResultOk;
    }
    std::vector<EditCall> editCalls;
    vst3::tresult restartComponent(int32_t flags) override {
        ++restarts;
        lastRestartFlags = flags;
        return vst3::kResultOk;
    }
    int edits = 0;
    int restarts = 0;
    int32_t lastRestartFlags = 0;
};

class Plugin {
public:
    // Creates the factory's class at `classIndex` with its controller,
    // initialises both and connects the handler; null on any failure.
    static std::unique_ptr<Plugin> create(const Module& module, int32_t classIndex,
                                          std::string& error);
    ~Plugin();  // deactivates, terminates and releases everything

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    vst3::IUnitInfo* unitInfo() const { return unitInfo_; }
    ComponentHandler& handler() { return handler_; }
    const vst3::PClassInfo& classInfo() const { return classInfo_; }

    // Stereo buses, 32-bit float, the rate and largest block; true when the
    // plug-in took all of it.
    bool setup(double sampleRate, int32_t maxBlock, int32_t mode = vst3::kRealtime);
    bool activate(bool on);

    // One block of `frames` through the stereo buses (inputs and outputs may
    // be the same buffers), with `changes` as the input changes. The plug-in's
    // output changes are kept in outputChanges() until the next block.
    vst3::tresult process(float* const* inputs, float* const* outputs, int32_t frames,
                          ParameterChanges* changes = nullptr);
    const ParameterChanges& outputChanges() const { return outputChanges_; }
    ParameterChanges& outputChanges() { return outputChanges_; }

    // Parameters as the controller lists them.
    int32_t parameterCount() const;
    bool parameterInfo(int32_t index, vst3::ParameterInfo& info) const;
    // The identifier of the parameter titled `title`; false when none is.
    bool findParameter(const std::string& title, vst3::ParamID& id) const;
    // The first parameter with all of `flags`.
    bool findParameterWithFlags(int32_t flags, vst3::ParamID& id) const;
    std::string title(const vst3::ParameterInfo& info) const;
    std::string valueText(vst3::ParamID id, double normalized) const;
    bool valueFromText(vst3::ParamID id, const std::string& text, double& normalized) const;

    // Program list of the root unit; empty without one.
    std::vector<std::string> programNames() const;

    // State: the component's, then the controller told about it.
    bool getState(std::vector<uint8_t>& bytes, int32_t maxPerCall = 0);
    vst3::tresult setState(const std::vector<uint8_t>& bytes, int32_t maxPerCall = 0);

private:
    Plugin() = default;
    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IUnitInfo* unitInfo_ = nullptr;
    bool separateController_ = false;
    bool active_ = false;
    bool processing_ = false;
    ComponentHandler handler_;
    ParameterChanges outputChanges_;
    vst3::PClassInfo classInfo_{};
};

}  // namespace vst3host
