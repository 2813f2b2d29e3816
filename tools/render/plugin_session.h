// One plug-in instance as the renderer drives it, on top of the test host.
//
// Loads a VST 2 module (entry point VSTPluginMain, or main in older
// modules), creates an instance and turns the renderer's settings into the
// requests a host makes: effSetProgram, effString2Parameter for text entry,
// setParameter for normalised values, effGetChunk/effSetChunk for state.
// Everything the user can get wrong throws RenderError with a message that
// names the plug-in, the parameter or program and the offending text.
// Main thread only; the instance is closed before its module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/vst_host.h"
#include "tools/render/fx_preset_file.h"
#include "tools/render/tarncomp_profile.h"

namespace render {

class PluginSession {
public:
    // Throws RenderError when the file is missing or is no VST 2 module.
    static std::unique_ptr<PluginSession> open(const std::string& modulePath);
    // A further, fresh instance of the same module.
    std::unique_ptr<PluginSession> openAnother() const;
    ~PluginSession();

    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    testhost::Instance& host() { return *instance_; }
    const std::string& modulePath() const { return module_->path(); }
    std::string entryName() const { return module_->entryName(); }

    // The effect name, else the product name, else the module's file name.
    std::string displayName();
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t numParameters() const;
    int32_t numPrograms() const;
    int32_t latencyFrames() const;  // AEffect::initialDelay as it stands now
    bool hasStateChunks() const;    // effFlagsProgramChunks

    // What is known of this plug-in beyond the generic calls: only for TarnComp.
    const std::optional<TarnCompProfile>& profile();

    // A parameter through which the plug-in reports its gain reduction:
    // value × rangeDb is the reduction in dB. Nothing for most plug-ins.
    struct GainReductionMeter {
        int32_t parameter;
        float rangeDb;
    };
    std::optional<GainReductionMeter> gainReductionMeter();

    // State identifiers of the parameters, where the profile knows them.
    const std::vector<std::string>& parameterIds();

    // --- Settings (before processing starts) ------------------------------
    int32_t findParameter(const std::string& key);
    void selectProgram(const std::string& key);
    void setParameterText(const std::string& key, const std::string& text);
    void setParameterNormalized(const std::string& key, const std::string& value);
    std::vector<uint8_t> saveState();
    void loadState(const std::vector<uint8_t>& bytes, const std::string& sourceName);

    // Presets as .fxp/.fxb files hold them. A chunk plug-in is saved through
    // its program or bank chunk (effGetChunk with the matching flag), any
    // other as the normalised values of its current program, or of every
    // program for a bank. Loading checks the plug-in's unique id and the
    // number of parameters, then does what a host does for that form.
    FxPreset savePreset(bool bank);
    // The bank of every program as value lists, whatever the plug-in keeps.
    // Visits each program with effSetProgram and returns to the current one.
    FxPreset programsAsValueBank();
    void loadPreset(const FxPreset& preset, const std::string& sourceName);

    // Everything needed to give another instance the same settings: the
    // chunk where the plug-in has one, else the program and every value.
    struct Snapshot {
        std::vector<uint8_t> chunk;
        int32_t program = 0;
        std::vector<float> values;
    };
    Snapshot snapshot();
    void restore(const Snapshot& snapshot);

    // --- Processing ----------------------------------------------------------
    // Sample rate and block size; a host sets both before switching on.
    void configure(double sampleRate, int32_t blockFrames);
    void start();  // effMainsChanged on
    void stop();   // effMainsChanged off

private:
    PluginSession() = default;
    static std::unique_ptr<PluginSession> create(std::shared_ptr<testhost::Module> module);

    // Declared first, destroyed last: the instance must close before the module.
    std::shared_ptr<testhost::Module> module_;
    std::unique_ptr<testhost::Instance> instance_;
    std::optional<std::optional<TarnCompProfile>> profile_;
    std::vector<std::string> noIds_;
    bool running_ = false;
};

}  // namespace render
