/*
 * Wraps one plug-in instance and turns requests given as text or file contents into host calls on
 * it, throwing RenderError when one cannot be met. Opening checks the path, loads the module,
 * creates the instance and sends effOpen; further sessions can share the loaded module. Typed
 * names are resolved through lookupName, helped by a profile that is looked up once and kept.
 * Presets and snapshots use the plug-in's own chunk where it offers one and parameter values
 * otherwise. Audio processing is switched by start and stop, and the destructor switches off an
 * instance that still runs.
 */
#include "tools/render/plugin_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/render/parameter_lookup.h"
#include "tools/render/render_error.h"
#include "tools/render/tarncomp_profile.h"

namespace render {

namespace {

// Cuts at the first dot, so "/x/Comp.v2.so" gives "Comp". A name that begins with a dot is kept
// whole, as cutting it would leave nothing.
std::string fileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string loadFailure(const std::string& path, testhost::LoadError error,
                        const std::string& detail) {
    const std::string name = quoted(path);
    switch (error) {
        case testhost::LoadError::FileNotFound:
            return "cannot load plug-in " + name + ": no such file";
        case testhost::LoadError::NotSharedLibrary:
            return name + " is not a VST 2 plug-in module: the loader refused it" +
                   (detail.empty() ? "" : " (" + detail + ")");
        case testhost::LoadError::NoEntryPoint:
            return name + " is not a VST 2 plug-in module: it exports neither " +
                   "VSTPluginMain nor main";
        case testhost::LoadError::NullDescriptor:
            return "plug-in " + name + " refused to start: its entry point returned no effect";
        case testhost::LoadError::BadMagic:
            return name + " is not a VST 2 plug-in module: its entry point returned " +
                   "something that is not a VST 2 effect";
        case testhost::LoadError::None:
            // None can arrive here when the loader returned no module yet named no error; the
            // general text after the switch covers that.
            break;
    }
    return "cannot load plug-in " + name;
}

// Joins the matches as a sentence would: three of them read A (#1), B (#4) and C (#7), with the
// names quoted. The numbers let the user choose by index when the names look alike.
std::string describeMatches(testhost::Instance& host, const std::vector<int32_t>& indices) {
    std::string text;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i > 0) text += i + 1 == indices.size() ? " and " : ", ";
        text += quoted(host.parameterName(indices[i])) + " (#" + std::to_string(indices[i]) + ")";
    }
    return text;
}

}  // namespace

std::unique_ptr<PluginSession> PluginSession::open(const std::string& modulePath) {
    struct stat status = {};
    // Checked before the loader runs, so that a path that cannot be reached is reported with the
    // system's own reason and a folder gets a hint of its own.
    if (stat(modulePath.c_str(), &status) != 0) {
        throw RenderError("cannot load plug-in " + quoted(modulePath) + ": " +
                          std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("cannot load plug-in " + quoted(modulePath) +
                          ": it is a folder; give the module file (.so) inside it");
    }
    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    std::unique_ptr<testhost::Module> module = testhost::Module::open(modulePath, error, &detail);
    if (!module || error != testhost::LoadError::None) {
        throw RenderError(loadFailure(modulePath, error, detail));
    }
    // Ownership becomes shared here so that openAnother can create a second instance from the same
    // loaded module.
    return create(std::shared_ptr<testhost::Module>(std::move(module)));
}

std::unique_ptr<PluginSession> PluginSession::openAnother() const {
    return create(module_);
}

std::unique_ptr<PluginSession> PluginSession::create(std::shared_ptr<testhost::Module> module) {
    testhost::LoadError error = testhost::LoadError::None;
    std::unique_ptr<testhost::Instance> instance =
        testhost::Instance::create(*module, testhost::HostScript{}, error);
    // Any of the three signs counts as failure. When there is no error code to explain it, the
    // message for a missing effect is used.
    if (!instance || error != testhost::LoadError::None || instance->effect() == nullptr) {
        throw RenderError(loadFailure(
            module->path(),
            error == testhost::LoadError::None ? testhost::LoadError::NullDescriptor : error, ""));
    }
    // Hosts open an effect before anything else; some frameworks only
    // build their plug-in object here.
    instance->dispatch(vst2::effOpen);
    std::unique_ptr<PluginSession> session(new PluginSession());
    // Moved last, after the final use of module in this function. The session then holds the
    // module for as long as it holds the instance, whose code lives in it.
    session->module_ = std::move(module);
    session->instance_ = std::move(instance);
    return session;
}

PluginSession::~PluginSession() {
    if (instance_ && running_) instance_->setMains(false);
    instance_.reset();  // effClose before the module is unloaded
}

// Tries the effect name, then the product string, then the file name, so messages have something
// to call the plug-in even when it reports no name.
std::string PluginSession::displayName() {
    std::string name = instance_->effectName();
    if (name.empty()) {
        // Zeroed so that a plug-in that ignores the request leaves an empty string behind.
        char product[256] = {};
        instance_->dispatch(vst2::effGetProductString, 0, 0, product);
        name = product;
    }
    return name.empty() ? fileStem(module_->path()) : name;
}

int32_t PluginSession::numInputs() const {
    return instance_->effect()->numInputs;
}
int32_t PluginSession::numOutputs() const {
    return instance_->effect()->numOutputs;
}
int32_t PluginSession::numParameters() const {
    return instance_->numParameters();
}
int32_t PluginSession::numPrograms() const {
    return instance_->numPrograms();
}
int32_t PluginSession::latencyFrames() const {
    // Read from the effect on each call, so a latency that the plug-in changes later is seen.
    return instance_->effect()->initialDelay;
}

bool PluginSession::hasStateChunks() const {
    return (instance_->effect()->flags & vst2::effFlagsProgramChunks) != 0;
}

const std::optional<TarnCompProfile>& PluginSession::profile() {
    // There are two levels of optional: the outer one tells whether the plug-in has been examined,
    // the inner one whether it has a profile. A plug-in without a profile is therefore examined
    // once too.
    if (!profile_) profile_ = tarnCompProfile(*instance_);
    return *profile_;
}

std::optional<PluginSession::GainReductionMeter> PluginSession::gainReductionMeter() {
    if (!profile()) return {};
    return GainReductionMeter{profile()->meterParameter, profile()->meterRangeDb};
}

const std::vector<std::string>& PluginSession::parameterIds() {
    // The result is a reference, so the case without a profile needs a member to refer to; a
    // temporary would be gone on return.
    return profile() ? profile()->parameterIds : noIds_;
}

int32_t PluginSession::findParameter(const std::string& key) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < numParameters(); ++i) names.push_back(instance_->parameterName(i));
    // Names and identifiers win over indices here: if a parameter is called "3", the key "3" finds
    // it and not entry 3. selectProgram decides the other way round.
    const NameLookup found = lookupName(key, names, parameterIds(), true);
    if (!found.ambiguous.empty()) {
        throw RenderError("parameter " + quoted(key) + " is ambiguous in " + displayName() +
                          ": it matches " + describeMatches(*instance_, found.ambiguous));
    }
    // An index out of range ends here as well: "40" for a plug-in with 12 parameters is reported
    // as unknown.
    if (found.index < 0) {
        throw RenderError("unknown parameter " + quoted(key) + " for " + displayName() +
                          " (--list shows its parameters)");
    }
    return found.index;
}

void PluginSession::selectProgram(const std::string& key) {
    const int32_t count = numPrograms();
    if (count <= 0) throw RenderError(displayName() + " has no programs to select");
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(instance_->programName(i));
    NameLookup found;
    // A number is an index first: program names are free text, indices are not.
    if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos &&
        key.size() < 9) {
        // The key has at most eight digits, so the value fits an int. A longer run of digits is
        // looked up as a name.
        found.index = std::stoi(key);
        // A number out of range is an error at once and is not tried as a name: with 16 programs,
        // "16" is refused.
        if (found.index >= count) {
            throw RenderError("program " + key + " is out of range: " + displayName() +
                              " has programs 0 to " + std::to_string(count - 1));
        }
    } else {
        // No identifiers are passed, and indices are turned off because the branch above has dealt
        // with them.
        found = lookupName(key, names, {}, false);
    }
    if (!found.ambiguous.empty()) {
        throw RenderError("program name " + quoted(key) + " is ambiguous in " + displayName());
    }
    if (found.index < 0) {
        throw RenderError("unknown program " + quoted(key) + " for " + displayName() +
                          " (--list shows its programs)");
    }
    // The begin and end calls bracket the change, so the plug-in can tell a program switch from
    // single edits.
    instance_->dispatch(vst2::effBeginSetProgram);
    instance_->setProgram(found.index);
    instance_->dispatch(vst2::effEndSetProgram);
}

void PluginSession::setParameterText(const std::string& key, const std::string& text) {
    const int32_t index = findParameter(key);
    // The plug-in itself interprets the text, so which units and spellings work depends on it. A
    // refusal becomes an error that names the parameter found, which may differ from the key as
    // typed.
    if (!instance_->setParameterText(index, text)) {
        throw RenderError(displayName() + " refused the value " + quoted(text) + " for parameter " +
                          quoted(instance_->parameterName(index)));
    }
}

void PluginSession::setParameterNormalized(const std::string& key, const std::string& value) {
    const int32_t index = findParameter(key);
    const char* begin = value.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    while (end != nullptr && *end == ' ') ++end;
    // The whole text has to be the number, apart from trailing spaces: "0.5 " passes and "0.5x"
    // does not. The range test is written as a negation because NaN fails both comparisons and is
    // refused that way.
    if (end == begin || end == nullptr || *end != '\0' || !(number >= 0.0 && number <= 1.0)) {
        throw RenderError("normalised value " + quoted(value) + " for parameter " +
                          quoted(instance_->parameterName(index)) + " is not a number from 0 to 1");
    }
    instance_->setParameter(index, static_cast<float>(number));
}

std::vector<uint8_t> PluginSession::saveState() {
    if (!hasStateChunks()) {
        throw RenderError(displayName() + " keeps no state chunk, so its state cannot be saved");
    }
    std::vector<uint8_t> chunk = instance_->getChunk();
    // An empty chunk is an error here because loadState would refuse the file made from it.
    if (chunk.empty()) throw RenderError(displayName() + " returned an empty state chunk");
    return chunk;
}

void PluginSession::loadState(const std::vector<uint8_t>& bytes, const std::string& sourceName) {
    if (!hasStateChunks()) {
        throw RenderError(displayName() + " keeps no state chunk, so " + quoted(sourceName) +
                          " cannot be loaded into it");
    }
    if (bytes.empty()) throw RenderError("state file " + quoted(sourceName) + " is empty");
    if (!instance_->setChunk(bytes)) {
        throw RenderError(displayName() + " refused the state in " + quoted(sourceName));
    }
}

// The form follows from two questions: whether the plug-in has chunks, and whether a bank or a
// single program is wanted. Without chunks the values are read one by one; with them the data
// stays opaque and only names and counts go beside it.
FxPreset PluginSession::savePreset(bool bank) {
    if (!hasStateChunks()) {
        if (bank) return programsAsValueBank();
        FxPreset preset;
        preset.form = FxPreset::Form::ProgramValues;
        preset.pluginId = instance_->effect()->uniqueID;
        preset.pluginVersion = instance_->effect()->version;
        FxProgram program;
        // This is the name of the current program, or an empty one when the plug-in has no
        // programs.
        program.name = numPrograms() > 0 ? instance_->programName(instance_->program()) : "";
        for (int32_t i = 0; i < numParameters(); ++i) {
            program.values.push_back(instance_->getParameter(i));
        }
        preset.programs.push_back(std::move(program));
        return preset;
    }
    FxPreset preset;
    preset.form = bank ? FxPreset::Form::BankChunk : FxPreset::Form::ProgramChunk;
    preset.pluginId = instance_->effect()->uniqueID;
    preset.pluginVersion = instance_->effect()->version;
    // The argument is true for a single program and false for a bank. loadPreset passes setChunk
    // the same values, and the two must agree.
    preset.chunk = instance_->getChunk(!bank);
    if (preset.chunk.empty()) throw RenderError(displayName() + " returned an empty state chunk");
    if (bank) {
        preset.bankProgramCount = numPrograms();
        // The -1 stands for no current program; loadPreset skips the selection when it finds it.
        preset.currentProgram = numPrograms() > 0 ? instance_->program() : -1;
    } else {
        preset.parameterCount = numParameters();
        FxProgram program;
        program.name = numPrograms() > 0 ? instance_->programName(instance_->program()) : "";
        preset.programs.push_back(std::move(program));
    }
    return preset;
}

// getParameter takes no program number, so each program has to be selected before its values can
// be read. The plug-in's current program changes during the walk. With 16 programs and 10
// parameters the result is 16 entries of 10 values.
FxPreset PluginSession::programsAsValueBank() {
    FxPreset preset;
    preset.form = FxPreset::Form::BankValues;
    preset.pluginId = instance_->effect()->uniqueID;
    preset.pluginVersion = instance_->effect()->version;
    // Read before the loop, which moves the selection; it is selected again at the end and
    // recorded in the preset.
    const int32_t current = instance_->program();
    for (int32_t p = 0; p < numPrograms(); ++p) {
        instance_->setProgram(p);
        FxProgram program;
        program.name = instance_->programName(p);
        for (int32_t i = 0; i < numParameters(); ++i) {
            program.values.push_back(instance_->getParameter(i));
        }
        preset.programs.push_back(std::move(program));
    }
    if (numPrograms() > 0) {
        instance_->setProgram(current);
        preset.currentProgram = current;
    }
    return preset;
}

// All checks on the file's contents come before the first change, so a preset that fails one of
// them leaves the plug-in's settings as they were. After that a chunk can still be refused by the
// plug-in itself.
void PluginSession::loadPreset(const FxPreset& preset, const std::string& sourceName) {
    const vst2::AEffect& effect = *instance_->effect();
    if (preset.pluginId != effect.uniqueID) {
        throw RenderError("preset file " + quoted(sourceName) +
                          " is for another plug-in: its id is " + uniqueIdText(preset.pluginId) +
                          ", " + displayName() + "'s is " + uniqueIdText(effect.uniqueID));
    }
    if (preset.isChunk() && !hasStateChunks()) {
        throw RenderError("preset file " + quoted(sourceName) + " holds a chunk, but " +
                          displayName() + " keeps none");
    }
    for (const FxProgram& program : preset.programs) {
        // The count must match exactly: 9 values for a plug-in with 10 parameters are refused, not
        // applied in part. Chunk forms are exempt because their program entries carry a name and
        // no values.
        if (!preset.isChunk() && static_cast<int32_t>(program.values.size()) != numParameters()) {
            throw RenderError("preset file " + quoted(sourceName) + " holds " +
                              std::to_string(program.values.size()) + " parameter values, " +
                              displayName() + " has " + std::to_string(numParameters()));
        }
        // A host hands a plug-in normalised values only; a NaN or a value
        // out of range could poison a plug-in that trusts its host.
        for (float value : program.values) {
            // Written as a negated range so that NaN, which fails every comparison, is refused;
            // testing for below 0 or above 1 would let it through.
            if (!(value >= 0.0f && value <= 1.0f)) {
                throw RenderError("preset file " + quoted(sourceName) +
                                  " holds a parameter value that is not a number from 0 to 1");
            }
        }
    }
    // Fewer programs than the plug-in has are accepted: a file of 8 fills programs 0 to 7 of 16
    // and the others are not written.
    if (preset.form == FxPreset::Form::BankValues && preset.programs.size() > 0 &&
        static_cast<int32_t>(preset.programs.size()) > numPrograms()) {
        throw RenderError("preset file " + quoted(sourceName) + " holds " +
                          std::to_string(preset.programs.size()) + " programs, " + displayName() +
                          " has " + std::to_string(numPrograms()));
    }
    // effSetProgramName renames the current program. The index serves as a guard and does not
    // choose the target, so the caller must have selected the program first.
    const auto setName = [&](int32_t index, const std::string& name) {
        if (numPrograms() <= 0 || index < 0) return;
        // Cut to leave room for the terminator within the VST name limit. The copy also gives
        // dispatch a buffer it can write to.
        std::string text = name.substr(0, vst2::kVstMaxProgNameLen - 1);
        instance_->dispatch(vst2::effSetProgramName, 0, 0, text.data());
    };
    const auto setValues = [&](const FxProgram& program) {
        for (size_t i = 0; i < program.values.size(); ++i) {
            instance_->setParameter(static_cast<int32_t>(i), program.values[i]);
        }
    };
    switch (preset.form) {
        case FxPreset::Form::ProgramChunk:
            // Into the current program, as a host loads a program file.
            instance_->dispatch(vst2::effBeginSetProgram);
            if (!instance_->setChunk(preset.chunk, true)) {
                throw RenderError(displayName() + " refused the preset in " + quoted(sourceName));
            }
            instance_->dispatch(vst2::effEndSetProgram);
            // The name follows the chunk, so the name in the file stands even if the chunk brought
            // one of its own. Both single-program forms read programs[0], so such a preset must
            // hold an entry, as savePreset provides.
            setName(instance_->program(), preset.programs[0].name);
            break;
        case FxPreset::Form::ProgramValues:
            setName(instance_->program(), preset.programs[0].name);
            setValues(preset.programs[0]);
            break;
        case FxPreset::Form::BankChunk:
            // The program first: selecting one may set values of its own,
            // which the bank's chunk must then override.
            if (preset.currentProgram >= 0 && preset.currentProgram < numPrograms()) {
                instance_->setProgram(preset.currentProgram);
            }
            if (!instance_->setChunk(preset.chunk, false)) {
                throw RenderError(displayName() + " refused the bank in " + quoted(sourceName));
            }
            break;
        case FxPreset::Form::BankValues: {
            for (size_t p = 0; p < preset.programs.size(); ++p) {
                instance_->dispatch(vst2::effBeginSetProgram);
                // Selected first because the name and the values that follow go into the current
                // program.
                instance_->setProgram(static_cast<int32_t>(p));
                instance_->dispatch(vst2::effEndSetProgram);
                setName(static_cast<int32_t>(p), preset.programs[p].name);
                setValues(preset.programs[p]);
            }
            // A bank without a current program falls back to program 0. An index beyond the
            // programs in the file is ignored, and the last one filled stays selected.
            const int32_t current = preset.currentProgram >= 0 ? preset.currentProgram : 0;
            if (current < static_cast<int32_t>(preset.programs.size())) {
                instance_->setProgram(current);
                // Set once more, so that the file's values are in force even if selecting the
                // program did not bring them back.
                setValues(preset.programs[static_cast<size_t>(current)]);
            }
            break;
        }
    }
}

PluginSession::Snapshot PluginSession::snapshot() {
    Snapshot state;
    if (hasStateChunks()) {
        state.chunk = instance_->getChunk();
        // An empty chunk falls through to the values, because restore tells the two kinds of
        // snapshot apart by whether the chunk is empty.
        if (!state.chunk.empty()) return state;
    }
    state.program = instance_->program();
    for (int32_t i = 0; i < numParameters(); ++i)
        state.values.push_back(instance_->getParameter(i));
    return state;
}

void PluginSession::restore(const Snapshot& state) {
    if (!state.chunk.empty()) {
        instance_->setChunk(state.chunk);
        return;
    }
    // The program comes before the values, since selecting it may load values of its own. Values
    // are matched by position, so a snapshot belongs to the plug-in it was taken from.
    if (numPrograms() > 0) instance_->setProgram(state.program);
    for (size_t i = 0; i < state.values.size(); ++i) {
        instance_->setParameter(static_cast<int32_t>(i), state.values[i]);
    }
}

// Call this before start: VST 2 plug-ins expect the sample rate and block size to be set while
// they are switched off.
void PluginSession::configure(double sampleRate, int32_t blockFrames) {
    instance_->setSampleRate(static_cast<float>(sampleRate));
    instance_->setBlockSize(blockFrames);
}

void PluginSession::start() {
    instance_->setMains(true);
    // stop and the destructor rely on this flag to decide whether the plug-in must be switched
    // off.
    running_ = true;
}

void PluginSession::stop() {
    // A second stop, or one without a start, sends nothing to the plug-in.
    if (running_) instance_->setMains(false);
    running_ = false;
}

}  // namespace render
