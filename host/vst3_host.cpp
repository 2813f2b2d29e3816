/*
 * Loads a VST3 module with dlopen, makes a plug-in from its factory and drives it: setup,
 * activation, processing, texts, programs and state. A Module owns the library and its factory; a
 * Plugin owns the interfaces made from that factory, so it has to be destroyed while the Module is
 * still open. The usual order is open, audioClasses, create, setup, activate, process. Parameter
 * values enter a block through a ParameterChanges and come back in the plug-in's output list,
 * while state passes through MemoryStream, which can cap each call so that the other side has to
 * cope with partial transfers.
 */
#include "host/vst3_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

#include "vst3/text16.h"

namespace vst3host {
namespace {

// Follows symbolic links, as stat does; a path that does not exist counts as no directory.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names the architecture folder inside a bundle from the running kernel's machine name, so x86_64
// gives "x86_64-linux". Only names that start with "armv" are folded together; aarch64 passes
// through unchanged.
std::string machineFolder() {
    struct utsname name {};
    uname(&name);
    std::string machine = name.machine;
    // A 32-bit ARM machine may call itself armv8l under a 64-bit kernel.
    if (machine.rfind("armv", 0) == 0) machine = "armv7l";
    return machine + "-linux";
}

// A non-null result carries a reference that the caller must release, by the COM rule
// queryInterface follows. A null object and a refused interface both give null, so callers need
// one check.
template <typename Interface>
Interface* query(vst3::FUnknown* object, const vst3::Uid& iid) {
    void* found = nullptr;
    if (object == nullptr || object->queryInterface(iid.bytes, &found) != vst3::kResultOk) {
        return nullptr;
    }
    return static_cast<Interface*>(found);
}

}  // namespace

// Answers for the base interface and the host application only; anything else gets a null pointer
// along with the refusal. The object is handed out without taking a reference here.
vst3::tresult HostApplication::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIHostApplicationIid)) {
        *object = this;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult HostApplication::getName(vst3::String128 name) {
    vst3text::toField("TarnComp test host", name, 128);
    return vst3::kResultOk;
}

// This host makes no objects for plug-ins, whatever the class asked for. The out pointer is nulled
// so that a caller who skips the result does not use a stale one.
vst3::tresult HostApplication::createInstance(vst3::TUID, vst3::TUID, void** object) {
    if (object != nullptr) *object = nullptr;
    return vst3::kResultFalse;
}

// One context serves factories, components and controllers. Being a function static, it is made on
// first use and outlives every Module and Plugin destroyed before the program exits, so plug-ins
// may keep the pointer.
HostApplication& hostContext() {
    static HostApplication context;
    return context;
}

// Anything that is not a directory is returned as given, so a plain .so works and a missing path
// fails later in dlopen with its own message. On x86_64 the bundle "/p/Foo.vst3/" becomes
// "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string binaryPath(const std::string& bundleOrBinary) {
    if (!isDirectory(bundleOrBinary)) return bundleOrBinary;
    std::string bundle = bundleOrBinary;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // taken. Trailing slashes must be gone by now or the stem would be empty.
    std::string stem = bundle.substr(bundle.find_last_of('/') + 1);
    if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".vst3") == 0) {
        stem.resize(stem.size() - 5);
    }
    return bundle + "/Contents/" + machineFolder() + "/" + stem + ".so";
}

std::unique_ptr<Module> Module::open(const std::string& bundleOrBinary, std::string& error) {
    const std::string path = binaryPath(bundleOrBinary);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown");
        return nullptr;
    }
    // From here on an early return destroys the module, which closes the handle and undoes
    // whatever has been set so far.
    std::unique_ptr<Module> module(new Module());
    module->handle_ = handle;
    auto entry = reinterpret_cast<vst3::ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
    module->exit_ = reinterpret_cast<vst3::ModuleExitProc>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<vst3::GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    if (entry == nullptr || module->exit_ == nullptr || getFactory == nullptr) {
        error = path + " lacks ModuleEntry, ModuleExit or GetPluginFactory";
        // ModuleEntry has not run, so the destructor must not call ModuleExit. The same holds
        // below when ModuleEntry refuses; once it has succeeded, exit_ stays set even if no
        // factory comes back.
        module->exit_ = nullptr;
        return nullptr;
    }
    if (!entry(handle)) {
        error = "ModuleEntry refused";
        module->exit_ = nullptr;
        return nullptr;
    }
    module->factory_ = getFactory();
    if (module->factory_ == nullptr) {
        error = "GetPluginFactory gave no factory";
        return nullptr;
    }
    // A factory of the third version is told who its host is.
    auto* factory3 = query<vst3::IPluginFactory3>(module->factory_, vst3::kIPluginFactory3Iid);
    // Null only means an older factory, which is no error. The queried reference is returned at
    // once, as factory_ holds its own.
    if (factory3 != nullptr) {
        factory3->setHostContext(&hostContext());
        factory3->release();
    }
    return module;
}

// The order matters: the factory's code lives in the library and may rely on what ModuleEntry set
// up, so it is released before ModuleExit, and dlclose comes last.
Module::~Module() {
    if (factory_ != nullptr) factory_->release();
    if (exit_ != nullptr) exit_();
    if (handle_ != nullptr) dlclose(handle_);
}

// Returns factory indices, as Plugin::create expects them, not a running count: audio classes at 0
// and 2 with a controller class at 1 give {0, 2}. Classes whose info is refused are skipped.
std::vector<int32_t> Module::audioClasses() const {
    std::vector<int32_t> found;
    const int32_t count = factory_->countClasses();
    for (int32_t i = 0; i < count; ++i) {
        vst3::PClassInfo info{};
        if (factory_->getClassInfo(i, &info) != vst3::kResultOk) continue;
        // The bound keeps the comparison inside the field even if the plug-in filled it without a
        // terminator.
        if (std::strncmp(info.category, "Audio Module Class", sizeof info.category) == 0) {
            found.push_back(i);
        }
    }
    return found;
}

// --- MemoryStream -----------------------------------------------------------

MemoryStream::MemoryStream(std::vector<uint8_t> initial, int32_t limit)
    : bytes(std::move(initial)), maxPerCall(limit) {}

vst3::tresult MemoryStream::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIBStreamIid)) {
        *object = this;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

// Reading short is not an error: with 10 bytes and a limit of 4, calls asking for 10 yield 4, 4, 2
// and then 0, each with kResultOk. The caller has to go by numBytesRead and loop.
vst3::tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
    ++calls;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return vst3::kInvalidArgument;
    // Cannot wrap, because read, write and seek all keep position at or below bytes.size().
    size_t count = std::min(static_cast<size_t>(numBytes), bytes.size() - position);
    // A limit of zero or less means no cap.
    if (maxPerCall > 0) count = std::min(count, static_cast<size_t>(maxPerCall));
    if (count > 0) std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32_t>(count);
    return vst3::kResultOk;
}

// Overwrites from the current position and grows the buffer only past its end: 4 bytes written at
// position 8 of 10 leave 12. With a limit set, fewer bytes than asked may be taken, still with
// kResultOk.
vst3::tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
    ++calls;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return vst3::kInvalidArgument;
    size_t count = static_cast<size_t>(numBytes);
    if (maxPerCall > 0) count = std::min(count, static_cast<size_t>(maxPerCall));
    if (position + count > bytes.size()) bytes.resize(position + count);
    if (count > 0) std::memcpy(bytes.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32_t>(count);
    return vst3::kResultOk;
}

// Any mode other than kSeekCur and kSeekEnd counts from the start. With 10 bytes, kSeekEnd and -4
// lands on 6.
vst3::tresult MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
    int64_t base = 0;
    if (mode == kSeekCur) base = static_cast<int64_t>(position);
    if (mode == kSeekEnd) base = static_cast<int64_t>(bytes.size());
    const int64_t target = base + pos;
    // The end itself is a valid position, but going beyond it is refused and leaves the position
    // where it was, so no gap can appear in the buffer.
    if (target < 0 || target > static_cast<int64_t>(bytes.size())) return vst3::kInvalidArgument;
    position = static_cast<size_t>(target);
    if (result != nullptr) *result = target;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(int64_t* pos) {
    if (pos == nullptr) return vst3::kInvalidArgument;
    *pos = static_cast<int64_t>(position);
    return vst3::kResultOk;
}

// --- Parameter changes -------------------------------------------------------

vst3::tresult ValueQueue::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIParamValueQueueIid)) {
        *object = this;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

// A refused index leaves both outputs untouched.
vst3::tresult ValueQueue::getPoint(int32_t index, int32_t& sampleOffset, vst3::ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return vst3::kInvalidArgument;
    sampleOffset = points[static_cast<size_t>(index)].offset;
    value = points[static_cast<size_t>(index)].value;
    return vst3::kResultOk;
}

vst3::tresult ValueQueue::addPoint(int32_t sampleOffset, vst3::ParamValue value, int32_t& index) {
    // Room is reserved; a plug-in that sends more than that is refused
    // rather than let the host allocate on the audio thread.
    if (points.size() >= points.capacity()) return vst3::kResultFalse;
    // The size before the push is the new point's index. Points stay in order of arrival; offsets
    // are neither sorted nor checked.
    index = static_cast<int32_t>(points.size());
    points.push_back({sampleOffset, value});
    return vst3::kResultOk;
}

// All queues exist from the start and each gets its room here, which is also the limit addPoint
// enforces. Clearing a vector keeps its capacity, so the reservation lasts from block to block.
ParameterChanges::ParameterChanges() : queues_(kQueues) {
    for (ValueQueue& queue : queues_) queue.points.reserve(kPointsPerQueue);
}

vst3::tresult ParameterChanges::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIParameterChangesIid)) {
        *object = this;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

vst3::IParamValueQueue* ParameterChanges::getParameterData(int32_t index) {
    // Bounded by used_, not by the number of queues, so idle slots stay hidden.
    if (index < 0 || static_cast<size_t>(index) >= used_) return nullptr;
    return &queues_[static_cast<size_t>(index)];
}

// Keeps one queue per parameter: ids 7, 9, 7 give indices 0, 1, 0. Returns null once all queues
// are taken, leaving index as it was.
vst3::IParamValueQueue* ParameterChanges::addParameterData(const vst3::ParamID& id,
                                                           int32_t& index) {
    for (size_t i = 0; i < used_; ++i) {
        if (queues_[i].id == id) {
            index = static_cast<int32_t>(i);
            return &queues_[i];
        }
    }
    if (used_ == queues_.size()) return nullptr;
    queues_[used_].id = id;
    queues_[used_].points.clear();
    index = static_cast<int32_t>(used_);
    // Returns the slot at the old count, then counts it as used.
    return &queues_[used_++];
}

// The host's way to fill a list before a block. It appends directly, so addPoint's capacity limit
// does not apply and the vector may allocate. When no queue is free the value is dropped silently.
void ParameterChanges::add(vst3::ParamID id, int32_t offset, vst3::ParamValue value) {
    int32_t index = 0;
    vst3::IParamValueQueue* queue = addParameterData(id, index);
    // The cast holds because addParameterData only returns elements of queues_.
    if (queue != nullptr) static_cast<ValueQueue*>(queue)->points.push_back({offset, value});
}

void ParameterChanges::clear() {
    for (size_t i = 0; i < used_; ++i) queues_[i].points.clear();
    used_ = 0;
}

const ValueQueue* ParameterChanges::queue(vst3::ParamID id) const {
    for (size_t i = 0; i < used_; ++i) {
        if (queues_[i].id == id) return &queues_[i];
    }
    return nullptr;
}

// Gives the point added last, whatever its offset. The fallback also covers a queue that was
// opened but never given a point.
vst3::ParamValue ParameterChanges::last(vst3::ParamID id, vst3::ParamValue fallback) const {
    const ValueQueue* found = queue(id);
    if (found == nullptr || found->points.empty()) return fallback;
    return found->points.back().value;
}

vst3::tresult ComponentHandler::queryInterface(const vst3::TUID iid, void** object) {
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIComponentHandlerIid)) {
        *object = this;
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

// --- Plugin -------------------------------------------------------------------

std::unique_ptr<Plugin> Plugin::create(const Module& module, int32_t classIndex,
                                       std::string& error) {
    // Each failure below returns through the destructor, which releases only the interfaces
    // obtained so far.
    std::unique_ptr<Plugin> plugin(new Plugin());
    vst3::IPluginFactory* factory = module.factory();
    if (factory->getClassInfo(classIndex, &plugin->classInfo_) != vst3::kResultOk) {
        error = "no class at that index";
        return nullptr;
    }
    void* object = nullptr;
    if (factory->createInstance(plugin->classInfo_.cid, vst3::kIComponentIid.bytes, &object) !=
            vst3::kResultOk ||
        object == nullptr) {
        error = "createInstance refused";
        return nullptr;
    }
    plugin->component_ = static_cast<vst3::IComponent*>(object);
    if (plugin->component_->initialize(&hostContext()) != vst3::kResultOk) {
        error = "component initialize failed";
        return nullptr;
    }
    plugin->processor_ =
        query<vst3::IAudioProcessor>(plugin->component_, vst3::kIAudioProcessorIid);
    if (plugin->processor_ == nullptr) {
        error = "no IAudioProcessor";
        return nullptr;
    }
    // A plug-in may implement component and controller in one object, so that is tried first. Only
    // when the query fails is the controller made as a class of its own.
    plugin->controller_ =
        query<vst3::IEditController>(plugin->component_, vst3::kIEditControllerIid);
    if (plugin->controller_ == nullptr) {
        vst3::TUID controllerId{};
        if (plugin->component_->getControllerClassId(controllerId) == vst3::kResultOk &&
            factory->createInstance(controllerId, vst3::kIEditControllerIid.bytes, &object) ==
                vst3::kResultOk) {
            plugin->controller_ = static_cast<vst3::IEditController*>(object);
            // Tells the destructor that this controller was initialized separately and needs its
            // own terminate; a shared object gets it through the component.
            plugin->separateController_ = true;
            if (plugin->controller_->initialize(&hostContext()) != vst3::kResultOk) {
                error = "controller initialize failed";
                return nullptr;
            }
            // A separate controller knows nothing of the component's values yet, so the
            // component's state is copied over. A plug-in that gives no state is still accepted.
            std::vector<uint8_t> state;
            if (plugin->getState(state)) {
                MemoryStream stream(state);
                plugin->controller_->setComponentState(&stream);
            }
        }
    }
    if (plugin->controller_ == nullptr) {
        error = "no edit controller";
        return nullptr;
    }
    // The handler is a member of this Plugin, so the destructor takes it back before the memory
    // goes.
    plugin->controller_->setComponentHandler(&plugin->handler_);
    plugin->unitInfo_ = query<vst3::IUnitInfo>(plugin->controller_, vst3::kIUnitInfoIid);
    return plugin;
}

// Undoes create and activate in reverse: processing stops before deactivation, the queried
// interfaces are released, and the component is terminated and released last.
Plugin::~Plugin() {
    if (processing_) processor_->setProcessing(0);
    if (active_) component_->setActive(0);
    if (unitInfo_ != nullptr) unitInfo_->release();
    if (controller_ != nullptr) {
        controller_->setComponentHandler(nullptr);
        if (separateController_) controller_->terminate();
        controller_->release();
    }
    if (processor_ != nullptr) processor_->release();
    if (component_ != nullptr) {
        component_->terminate();
        component_->release();
    }
}

// Asks for one stereo bus each way, 32-bit samples. Call it before activate, since VST3 allows
// setupProcessing only while the component is inactive.
bool Plugin::setup(double sampleRate, int32_t maxBlock, int32_t mode) {
    vst3::SpeakerArrangement in = vst3::kStereo;
    vst3::SpeakerArrangement out = vst3::kStereo;
    const bool arranged = processor_->setBusArrangements(&in, 1, &out, 1) == vst3::kResultOk;
    vst3::ProcessSetup setup{mode, vst3::kSample32, maxBlock, sampleRate};
    // setupProcessing stands first so that it runs even when the arrangement was refused; the
    // result is true only if both were accepted.
    return processor_->setupProcessing(setup) == vst3::kResultOk && arranged;
}

// Switching on goes from buses to setActive to setProcessing, and switching off runs backwards.
// The return value reflects setActive alone.
bool Plugin::activate(bool on) {
    if (on) {
        component_->activateBus(vst3::kAudio, vst3::kInput, 0, 1);
        component_->activateBus(vst3::kAudio, vst3::kOutput, 0, 1);
        active_ = component_->setActive(1) == vst3::kResultOk;
        processor_->setProcessing(1);
        processing_ = true;
        return active_;
    }
    if (processing_) processor_->setProcessing(0);
    processing_ = false;
    const bool done = component_->setActive(0) == vst3::kResultOk;
    active_ = false;
    return done;
}

// Both channel lists, where given, must hold two pointers. A null list is passed on as no bus at
// all, not as a silent one.
vst3::tresult Plugin::process(float* const* inputs, float* const* outputs, int32_t frames,
                              ParameterChanges* changes) {
    vst3::AudioBusBuffers in{};
    in.numChannels = 2;
    in.channelBuffers32 = const_cast<float**>(inputs);
    vst3::AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = const_cast<float**>(outputs);
    // The output list holds the changes of the latest block only, so read them before the next
    // call.
    outputChanges_.clear();
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = frames;
    data.numInputs = inputs != nullptr ? 1 : 0;
    data.numOutputs = outputs != nullptr ? 1 : 0;
    data.inputs = inputs != nullptr ? &in : nullptr;
    data.outputs = outputs != nullptr ? &out : nullptr;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = &outputChanges_;
    return processor_->process(data);
}

int32_t Plugin::parameterCount() const {
    return controller_->getParameterCount();
}

bool Plugin::parameterInfo(int32_t index, vst3::ParameterInfo& info) const {
    return controller_->getParameterInfo(index, info) == vst3::kResultOk;
}

std::string Plugin::title(const vst3::ParameterInfo& info) const {
    return vst3text::fromUtf16(info.title, 128);
}

// Matches the whole title exactly and takes the first hit; id is left alone when nothing matches.
bool Plugin::findParameter(const std::string& wanted, vst3::ParamID& id) const {
    for (int32_t i = 0; i < parameterCount(); ++i) {
        vst3::ParameterInfo info{};
        if (parameterInfo(i, info) && title(info) == wanted) {
            id = info.id;
            return true;
        }
    }
    return false;
}

bool Plugin::findParameterWithFlags(int32_t flags, vst3::ParamID& id) const {
    for (int32_t i = 0; i < parameterCount(); ++i) {
        vst3::ParameterInfo info{};
        // Every requested bit must be set: asking for 3 passes over flags 1 but accepts 7. Extra
        // flags do not matter.
        if (parameterInfo(i, info) && (info.flags & flags) == flags) {
            id = info.id;
            return true;
        }
    }
    return false;
}

// An empty string can mean a refusal as well as an empty text.
std::string Plugin::valueText(vst3::ParamID id, double normalized) const {
    vst3::String128 text{};
    if (controller_->getParamStringByValue(id, normalized, text) != vst3::kResultOk) return {};
    return vst3text::fromUtf16(text, 128);
}

bool Plugin::valueFromText(vst3::ParamID id, const std::string& text, double& normalized) const {
    vst3::String128 field{};
    vst3text::toField(text, field, 128);
    return controller_->getParamValueByString(id, field, normalized) == vst3::kResultOk;
}

// Finds the program list that the first unit points to, then reads its names. No unit interface,
// no units or no list assigned gives an empty result.
std::vector<std::string> Plugin::programNames() const {
    std::vector<std::string> names;
    if (unitInfo_ == nullptr || unitInfo_->getUnitCount() < 1) return names;
    vst3::UnitInfo unit{};
    if (unitInfo_->getUnitInfo(0, unit) != vst3::kResultOk ||
        unit.programListId == vst3::kNoProgramListId) {
        return names;
    }
    for (int32_t l = 0; l < unitInfo_->getProgramListCount(); ++l) {
        vst3::ProgramListInfo list{};
        if (unitInfo_->getProgramListInfo(l, list) != vst3::kResultOk ||
            list.id != unit.programListId) {
            continue;
        }
        for (int32_t p = 0; p < list.programCount; ++p) {
            vst3::String128 name{};
            // The result is not checked, so each program adds an entry and names stay aligned with
            // program indices.
            unitInfo_->getProgramName(list.id, p, name);
            names.push_back(vst3text::fromUtf16(name, 128));
        }
    }
    return names;
}

// bytes is replaced only on success. A positive maxPerCall makes the plug-in write its state in
// pieces.
bool Plugin::getState(std::vector<uint8_t>& bytes, int32_t maxPerCall) {
    MemoryStream stream({}, maxPerCall);
    if (component_->getState(&stream) != vst3::kResultOk) return false;
    bytes = std::move(stream.bytes);
    return true;
}

vst3::tresult Plugin::setState(const std::vector<uint8_t>& bytes, int32_t maxPerCall) {
    MemoryStream stream(bytes, maxPerCall);
    const vst3::tresult result = component_->setState(&stream);
    if (result == vst3::kResultOk) {
        // The component has moved the first stream's position by reading, so the controller gets a
        // fresh one from the start. It is told only about state the component accepted, and its
        // own answer does not change the result.
        MemoryStream again(bytes, maxPerCall);
        controller_->setComponentState(&again);
    }
    return result;
}

}  // namespace vst3host
