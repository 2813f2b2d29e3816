#include "host/vst_host.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace testhost {
namespace {

// Host callback requests that this host answers beyond the ones named in
// the interface declarations; plug-ins of other frameworks ask for them
// while they are being created.
constexpr int32_t kAudioMasterGetSampleRate = 16;
constexpr int32_t kAudioMasterGetBlockSize = 17;

// Enough automation records for more than half an hour of meter updates
// at 44.1 kHz, so that recording never allocates inside processReplacing.
constexpr size_t kAutomationReserve = size_t{1} << 16;
constexpr size_t kMidiFromPluginReserve = 4096;

// Texts from modules of other frameworks may exceed the interface's
// nominal lengths; a generous buffer keeps a sloppy module from writing
// past the end.
constexpr size_t kTextBufferBytes = 512;

// The plug-in calls back with a null descriptor (the version query) or with
// a descriptor whose user field is not yet set while its entry point runs;
// this names the instance being created on this thread for those calls.
thread_local Instance* tInstanceBeingCreated = nullptr;

class CreationScope {
public:
    explicit CreationScope(Instance* instance) : previous_(tInstanceBeingCreated) {
        tInstanceBeingCreated = instance;
    }
    ~CreationScope() { tInstanceBeingCreated = previous_; }
    CreationScope(const CreationScope&) = delete;
    CreationScope& operator=(const CreationScope&) = delete;

private:
    Instance* previous_;
};

// True when the symbol lives in the loaded object itself rather than in one
// of its dependencies ("main" of some other object is no entry point).
bool definedInModule(void* handle, void* symbol) {
    Dl_info symbolInfo{};
    if (dladdr(symbol, &symbolInfo) == 0 || symbolInfo.dli_fname == nullptr) return false;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return false;
    }
    return std::strcmp(symbolInfo.dli_fname, map->l_name) == 0;
}

std::string readText(Instance& instance, int32_t opcode, int32_t index) {
    char buffer[kTextBufferBytes] = {};
    instance.dispatch(opcode, index, 0, buffer);
    buffer[kTextBufferBytes - 1] = '\0';
    return std::string(buffer);
}

}  // namespace

const char* describe(LoadError error) {
    switch (error) {
        case LoadError::None:
            return "no error";
        case LoadError::FileNotFound:
            return "no file at the given path";
        case LoadError::NotSharedLibrary:
            return "the file could not be loaded as a shared library";
        case LoadError::NoEntryPoint:
            return "the module exports neither VSTPluginMain nor main";
        case LoadError::NullDescriptor:
            return "the entry point returned no effect";
        case LoadError::BadMagic:
            return "the effect descriptor does not carry the VST magic";
    }
    return "unknown error";
}

vst2::VstMidiEvent makeMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1,
                                 uint8_t data2) {
    vst2::VstMidiEvent event{};
    event.type = vst2::kVstMidiType;
    event.byteSize = static_cast<int32_t>(sizeof(vst2::VstMidiEvent));
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

// --- Module -------------------------------------------------------------

std::unique_ptr<Module> Module::open(const std::string& path, LoadError& error,
                                     std::string* detail) {
    auto fail = [&](LoadError code, const char* why) -> std::unique_ptr<Module> {
        error = code;
        if (detail != nullptr) *detail = why != nullptr ? why : describe(code);
        return nullptr;
    };

    struct stat fileStatus = {};
    if (::stat(path.c_str(), &fileStatus) != 0) return fail(LoadError::FileNotFound, nullptr);

    // The loader searches its library folders for a bare file name; the
    // file that stat just found is the one in the current folder.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(LoadError::NotSharedLibrary, dlerror());

    static const char* const kEntryNames[] = {"VSTPluginMain", "main"};
    for (const char* name : kEntryNames) {
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr || !definedInModule(handle, symbol)) continue;
        std::unique_ptr<Module> module(new Module());
        module->handle_ = handle;
        module->entry_ = reinterpret_cast<vst2::EntryProc>(symbol);
        module->entryName_ = name;
        module->path_ = path;
        error = LoadError::None;
        if (detail != nullptr) detail->clear();
        return module;
    }
    dlclose(handle);
    return fail(LoadError::NoEntryPoint, nullptr);
}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}

// --- Instance: creation and the host callback ----------------------------

std::unique_ptr<Instance> Instance::create(const Module& module, const HostScript& script,
                                           LoadError& error) {
    return create(module.entry(), script, error);
}

std::unique_ptr<Instance> Instance::create(vst2::EntryProc entry, const HostScript& script,
                                           LoadError& error) {
    if (entry == nullptr) {
        error = LoadError::NoEntryPoint;
        return nullptr;
    }
    std::unique_ptr<Instance> instance(new Instance());
    instance->script_ = script;
    instance->automation_.reserve(kAutomationReserve);
    instance->midiFromPlugin_.reserve(kMidiFromPluginReserve);

    vst2::AEffect* effect = nullptr;
    {
        CreationScope scope(instance.get());
        try {
            effect = entry(script.passNullCallback ? nullptr : &Instance::callback);
        } catch (...) {
            // A module that lets an exception out of its entry point has
            // produced no usable effect.
            effect = nullptr;
        }
    }
    if (effect == nullptr) {
        error = LoadError::NullDescriptor;
        return nullptr;
    }
    if (effect->magic != vst2::kEffectMagic) {
        // Nothing about this structure can be trusted, so it is not closed.
        error = LoadError::BadMagic;
        return nullptr;
    }
    effect->user = instance.get();
    instance->effect_ = effect;
    error = LoadError::None;
    return instance;
}

Instance::~Instance() {
    close();
}

intptr_t Instance::callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt) {
    Instance* self = nullptr;
    if (effect != nullptr && effect->user != nullptr) {
        self = static_cast<Instance*>(effect->user);
    } else {
        self = tInstanceBeingCreated;
    }
    if (self == nullptr) return 0;
    return self->answer(opcode, index, value, ptr, opt);
}

intptr_t Instance::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case vst2::audioMasterVersion:
            ++counts_.versionQueries;
            return script_.versionAnswer;
        case vst2::audioMasterGetTime:
            ++counts_.timeRequests;
            lastTimeRequestMask_ = value;
            if (!script_.answerTime) return 0;
            // A copy, so that a plug-in writing through the pointer cannot
            // change what the script answers next time.
            timeAnswer_ = script_.timeInfo;
            return reinterpret_cast<intptr_t>(&timeAnswer_);
        case vst2::audioMasterAutomate:
            ++counts_.automations;
            // Capacity is reserved at creation: no allocation on the audio
            // thread unless a caller runs past it.
            automation_.push_back(AutomationRecord{index, opt, blocks_});
            return 0;
        case vst2::audioMasterProcessEvents: {
            ++counts_.processEvents;
            const auto* list = static_cast<const vst2::VstEvents*>(ptr);
            if (list == nullptr) return 0;
            vst2::VstEvent* const* events = list->events;
            for (int32_t i = 0; i < list->numEvents; ++i) {
                const vst2::VstEvent* event = events[i];
                if (event == nullptr || event->type != vst2::kVstMidiType) continue;
                midiFromPlugin_.push_back(*reinterpret_cast<const vst2::VstMidiEvent*>(event));
            }
            return 1;
        }
        case kAudioMasterGetSampleRate:
            ++counts_.other;
            return static_cast<intptr_t>(sampleRate_);
        case kAudioMasterGetBlockSize:
            ++counts_.other;
            return blockSize_;
        default:
            ++counts_.other;
            return 0;
    }
}

// --- Instance: requests ---------------------------------------------------

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (closed_ || effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setSampleRate(float rate) {
    sampleRate_ = rate;
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

void Instance::setBlockSize(int32_t frames) {
    blockSize_ = frames;
    dispatch(vst2::effSetBlockSize, 0, frames);
}

void Instance::setMains(bool on) {
    dispatch(vst2::effMainsChanged, 0, on ? 1 : 0);
}

void Instance::close() {
    if (!closed_ && effect_ != nullptr && effect_->dispatcher != nullptr) {
        effect_->dispatcher(effect_, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    closed_ = true;
    effect_ = nullptr;  // released by effClose
}

int32_t Instance::numParameters() const {
    return effect_ != nullptr ? effect_->numParams : 0;
}

int32_t Instance::numPrograms() const {
    return effect_ != nullptr ? effect_->numPrograms : 0;
}

void Instance::setParameter(int32_t index, float value) {
    if (closed_ || effect_ == nullptr || effect_->setParameter == nullptr) return;
    effect_->setParameter(effect_, index, value);
}

float Instance::getParameter(int32_t index) {
    if (closed_ || effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

std::string Instance::parameterName(int32_t index) {
    return readText(*this, vst2::effGetParamName, index);
}

std::string Instance::parameterLabel(int32_t index) {
    return readText(*this, vst2::effGetParamLabel, index);
}

std::string Instance::parameterDisplay(int32_t index) {
    return readText(*this, vst2::effGetParamDisplay, index);
}

bool Instance::setParameterText(int32_t index, const std::string& text) {
    return dispatch(vst2::effString2Parameter, index, 0, const_cast<char*>(text.c_str())) != 0;
}

void Instance::setProgram(int32_t index) {
    dispatch(vst2::effSetProgram, 0, index);
}

int32_t Instance::program() {
    return static_cast<int32_t>(dispatch(vst2::effGetProgram));
}

std::string Instance::programName(int32_t index) {
    return readText(*this, vst2::effGetProgramNameIndexed, index);
}

std::string Instance::effectName() {
    return readText(*this, vst2::effGetEffectName, 0);
}

std::string Instance::vendorString() {
    return readText(*this, vst2::effGetVendorString, 0);
}

intptr_t Instance::canDo(const char* text) {
    return dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(text));
}

std::vector<uint8_t> Instance::getChunk(bool program) {
    void* data = nullptr;
    const intptr_t size = dispatch(vst2::effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool Instance::setChunk(const std::vector<uint8_t>& bytes, bool program) {
    void* data = bytes.empty() ? nullptr : const_cast<uint8_t*>(bytes.data());
    return dispatch(vst2::effSetChunk, program ? 1 : 0, static_cast<intptr_t>(bytes.size()),
                    data) != 0;
}

intptr_t Instance::sendMidi(const std::vector<vst2::VstMidiEvent>& events) {
    midiToPlugin_.assign(events.begin(), events.end());

    // A VstEvents list is a header followed by as many event pointers as
    // there are events; the declared struct only has room for two.
    const size_t slots = std::max<size_t>(events.size(), 2);
    const size_t bytes = offsetof(vst2::VstEvents, events) + slots * sizeof(vst2::VstEvent*);
    const size_t words = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    if (midiListStorage_.size() < words) midiListStorage_.resize(words);

    auto* raw = reinterpret_cast<unsigned char*>(midiListStorage_.data());
    auto* list = new (raw) vst2::VstEvents{};
    list->numEvents = static_cast<int32_t>(events.size());
    list->reserved = 0;
    auto** pointers = reinterpret_cast<vst2::VstEvent**>(raw + offsetof(vst2::VstEvents, events));
    for (size_t i = 0; i < midiToPlugin_.size(); ++i) {
        pointers[i] = reinterpret_cast<vst2::VstEvent*>(&midiToPlugin_[i]);
    }
    return dispatch(vst2::effProcessEvents, 0, 0, list);
}

// --- Instance: audio -------------------------------------------------------

void Instance::process(float** inputs, float** outputs, int32_t frames) {
    if (closed_ || effect_ == nullptr || effect_->processReplacing == nullptr) return;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    ++blocks_;
}

void Instance::processStereo(const float* inL, const float* inR, float* outL, float* outR,
                             int64_t frames, int32_t blockFrames) {
    const int64_t step = std::max<int32_t>(blockFrames, 1);
    for (int64_t position = 0; position < frames;) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(step, frames - position));
        // The interface passes inputs as non-const pointers; a well-behaved
        // plug-in only reads them.
        float* inputs[2] = {const_cast<float*>(inL + position), const_cast<float*>(inR + position)};
        float* outputs[2] = {outL + position, outR + position};
        process(inputs, outputs, count);
        position += count;
    }
}

}  // namespace testhost
