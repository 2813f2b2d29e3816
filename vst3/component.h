// Vst3Component: one plug-in instance as a VST 3 component that is also its
// own edit controller, with its program list.
//
// Processor side (IComponent, IAudioProcessor): the host's parameter
// changes are applied at their sample offsets, the block being cut there and
// each span run through the framework's processing driver; what the plug-in
// announces (its meter, its values after a program change or a reset) leaves
// through the block's output parameter changes. State is the plug-in's own
// chunk, as in every format.
//
// Controller side (IEditController, IUnitInfo): the host's view of the
// values is kept apart from the processor's cells, because a host writes
// both for one change (the controller at once, the processor at the change's
// offset later): a controller write must not reach the audio before its
// offset does.
//
// Extra parameters beside the plug-in's own, which keep their indices as
// identifiers: the host's bypass switch, which is the description's
// bypassTurnsOff parameter upside down, so both are one switch with one
// value in the state (its ramp is the plug-in's own click-free one); and the
// program change of the factory program list.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/host_link.h"
#include "framework/plugin.h"
#include "vst3/change_merge.h"
#include "vst3/class_description.h"
#include "vst3/vst3_abi.h"

namespace zor {

// What the component tells an open editor view: a parameter's plain value
// as the controller now has it.
class Vst3ViewLink {
public:
    virtual void showParameter(int32_t index, float plain) = 0;

protected:
    ~Vst3ViewLink() = default;
};

constexpr vst3::ParamID kVst3BypassId = 0x10000;
constexpr vst3::ParamID kVst3ProgramId = 0x10001;
constexpr vst3::ProgramListID kVst3ProgramListId = 1;

class Vst3Component final : public vst3::IComponent,
                            public vst3::IAudioProcessor,
                            public vst3::IEditController,
                            public vst3::IUnitInfo,
                            public vst3::IProcessContextRequirements,
                            private HostLink {
public:
    Vst3Component(std::unique_ptr<Plugin> plugin, const Vst3ClassDescription& description);
    ~Vst3Component();

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(int32_t mode) override;
    int32_t getBusCount(int32_t type, int32_t dir) override;
    vst3::tresult getBusInfo(int32_t type, int32_t dir, int32_t index, vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(int32_t type, int32_t dir, int32_t index, vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;
    vst3::tresult setState(vst3::IBStream* state) override;  // both sides
    vst3::tresult getState(vst3::IBStream* state) override;  // both sides

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t numIns,
                                     vst3::SpeakerArrangement* outputs, int32_t numOuts) override;
    vst3::tresult getBusArrangement(int32_t dir, int32_t index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    uint32_t getTailSamples() override;

    // IProcessContextRequirements
    uint32_t getProcessContextRequirements() override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    int32_t getParameterCount() override;
    vst3::tresult getParameterInfo(int32_t paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::char16* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IUnitInfo
    int32_t getUnitCount() override;
    vst3::tresult getUnitInfo(int32_t unitIndex, vst3::UnitInfo& info) override;
    int32_t getProgramListCount() override;
    vst3::tresult getProgramListInfo(int32_t listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, int32_t programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, int32_t programIndex,
                                 const char* attributeId, vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId, int32_t programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, int32_t programIndex,
                                      int16_t midiPitch, vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override;
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(int32_t type, int32_t dir, int32_t busIndex, int32_t channel,
                               vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                     vst3::IBStream* data) override;

    // For the editor view (UI thread): the plug-in, a parameter's plain
    // value as the controller has it, an edit made in the window (told to
    // the host like any controller's edit: beginEdit when the user begins
    // it, performEdit for each value, endEdit when the user is done), and
    // the view to keep informed of the host's values; a view detaches only
    // itself.
    const Plugin& plugin() const { return *plugin_; }
    float controllerPlain(int32_t index) const;
    void beginEditFromWindow(int32_t index);
    void editFromWindow(int32_t index, float plain);
    void endEditFromWindow(int32_t index);
    void setView(Vst3ViewLink* view, Vst3ViewLink* leaving = nullptr);

private:
    // Tells an open view the controller's value of a parameter.
    void showInView(int32_t index);
    // HostLink: the plug-in's announcements, during process only.
    void announceParameter(int32_t index, float normalized) override;

    bool hasBypass() const { return description_.bypassTurnsOff >= 0; }
    bool hasPrograms() const { return plugin_->numPrograms() > 0; }
    bool isPluginParameter(vst3::ParamID id) const;
    // The program a normalised program-change value selects.
    int32_t programOf(vst3::ParamValue normalized) const;
    // Audio thread: one change of the host's at its offset.
    void applyChange(const vst3split::ChangePoint& point);
    // Audio thread: adds a point to the block's output changes, if any.
    void sendOutput(vst3::ParamID id, vst3::ParamValue value);
    // The controller's values taken from the processor's cells.
    void syncControllerValues();
    std::string displayText(int32_t index, float normalized);

    std::atomic<uint32_t> references_{0};
    std::unique_ptr<Plugin> plugin_;
    const Vst3ClassDescription& description_;
    vst3::IComponentHandler* handler_ = nullptr;
    Vst3ViewLink* view_ = nullptr;

    // The controller's values, by parameter index; request thread only.
    std::vector<double> controllerValues_;
    double controllerProgram_ = 0.0;

    // Processor state, audio thread only.
    vst3split::ChangeMerge merge_;
    vst3::IParameterChanges* outputChanges_ = nullptr;
    int32_t outputOffset_ = 0;
};

// createInstance of the factory: a new component for `description`'s class,
// or null when the plug-in cannot be made.
Vst3Component* createVst3Component(const Vst3ClassDescription& description);

}  // namespace zor
