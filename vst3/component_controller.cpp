// Vst3Component as its own edit controller: parameter descriptions, texts,
// the controller's values and the factory program list.
#include <cmath>
#include <cstring>
#include <string>

#include "framework/value_text.h"
#include "vst3/component.h"
#include "vst3/text16.h"
#include "vst3/vst3_view_abi.h"

namespace zor {
namespace {

constexpr const char* kBypassName = "Bypass";
constexpr const char* kProgramName = "Program";
constexpr const char* kProgramListName = "Factory Programs";

// Steps are one fewer than positions: a choice of 4 entries gives 3, an integer from 1 to 10 gives
// 9. 0 stands for a continuous parameter, and is also the answer for a choice with fewer than two
// entries.
int32_t stepCountOf(const ParameterInfo& info) {
    switch (info.kind) {
        case ParameterKind::Toggle:
            return 1;
        case ParameterKind::Choice:
            return info.choices.size() > 1 ? static_cast<int32_t>(info.choices.size()) - 1 : 0;
        case ParameterKind::Integer: {
            const float span = std::fabs(info.maxValue - info.minValue);
            // A NaN or very large span fails this test and gives 0, so the cast only sees values
            // that fit an int32_t.
            return span >= 1.0f && span < 1.0e6f ? static_cast<int32_t>(span) : 0;
        }
        case ParameterKind::Continuous:
            break;
    }
    return 0;
}

// Choices and switches are read from their normalised value the way the
// signal path reads them (choiceIndex), so the text always names what is
// heard.
int32_t positionsOf(const ParameterInfo& info) {
    if (info.kind == ParameterKind::Toggle) return 2;
    if (info.kind == ParameterKind::Choice) return static_cast<int32_t>(info.choices.size());
    // Integer and continuous parameters give 0, which sends displayText on to their plain value.
    return 0;
}

vst3::ParamValue clampUnit(vst3::ParamValue value) {
    // Written as a negated comparison so that NaN, which compares false, also becomes 0.
    if (!(value > 0.0)) return 0.0;
    return value > 1.0 ? 1.0 : value;
}

}  // namespace

// Overwrites everything the controller holds with the processor's present values, so it belongs
// after the cells have been filled.
void Vst3Component::syncControllerValues() {
    for (int32_t i = 0; i < plugin_->numParameters(); ++i) {
        controllerValues_[static_cast<size_t>(i)] = plugin_->parameterValue(i);
    }
    const int32_t last = plugin_->numPrograms() - 1;
    // Program 3 of 16 becomes 3 / 15 = 0.2. With one program or none there is nothing to divide
    // by, and the value is 0.
    controllerProgram_ = last > 0 ? static_cast<double>(plugin_->currentProgram) / last : 0.0;
    // A second loop, so that the view is told only when all values and the program are in place;
    // one that asks for another parameter during the call finds the new set.
    for (int32_t i = 0; i < plugin_->numParameters(); ++i) showInView(i);
}

vst3::tresult Vst3Component::setComponentState(vst3::IBStream* /*state*/) {
    // The stream is the one setState has just loaded into this very object;
    // the controller takes its values from the cells it filled.
    syncControllerValues();
    return vst3::kResultOk;
}

int32_t Vst3Component::getParameterCount() {
    return plugin_->numParameters() + (hasBypass() ? 1 : 0) + (hasPrograms() ? 1 : 0);
}

// Indices run through the plug-in's own parameters, then the bypass, then the program change,
// without gaps. With 10 own parameters the bypass is index 10 and the program 11; without a bypass
// the program moves up to 10. The identifiers of the two extras stay fixed either way.
vst3::tresult Vst3Component::getParameterInfo(int32_t paramIndex, vst3::ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return vst3::kInvalidArgument;
    info = vst3::ParameterInfo{};
    info.unitId = vst3::kRootUnitId;
    const int32_t own = plugin_->numParameters();
    if (paramIndex < own) {
        const ParameterInfo& parameter = plugin_->parameters[static_cast<size_t>(paramIndex)];
        info.id = static_cast<vst3::ParamID>(paramIndex);
        vst3text::toField(parameter.name, info.title, 128);
        vst3text::toField(parameter.name, info.shortTitle, 128);
        vst3text::toField(parameter.unit, info.units, 128);
        info.stepCount = stepCountOf(parameter);
        info.defaultNormalizedValue = parameter.toNormalized(parameter.defaultValue);
        // Being written by the plug-in takes precedence over being automatable. A parameter that
        // is neither keeps the flags from the reset above.
        if (parameter.writtenByPlugin) {
            info.flags = vst3::ParameterInfo::kIsReadOnly;
        } else if (parameter.automatable) {
            info.flags = vst3::ParameterInfo::kCanAutomate;
        }
        // Added with |= so that the read-only or automation flag set before it survives.
        if (parameter.kind == ParameterKind::Choice) info.flags |= vst3::ParameterInfo::kIsList;
        return vst3::kResultOk;
    }
    if (hasBypass() && paramIndex == own) {
        info.id = kVst3BypassId;
        vst3text::toField(kBypassName, info.title, 128);
        vst3text::toField(kBypassName, info.shortTitle, 128);
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsBypass;
        return vst3::kResultOk;
    }
    // Only the program change can be left here: the range check counts it only when there are
    // programs, and the bypass index has returned above.
    info.id = kVst3ProgramId;
    vst3text::toField(kProgramName, info.title, 128);
    vst3text::toField(kProgramName, info.shortTitle, 128);
    info.stepCount = plugin_->numPrograms() - 1;
    info.defaultNormalizedValue = 0.0;
    info.flags = vst3::ParameterInfo::kIsProgramChange | vst3::ParameterInfo::kIsList;
    return vst3::kResultOk;
}

// Expects an index already checked by the caller, and a normalised value. Toggles and choices are
// named by position; for the rest the plug-in's own formatting comes first and formatValue serves
// where it declines.
std::string Vst3Component::displayText(int32_t index, float normalized) {
    const ParameterInfo& info = plugin_->parameters[static_cast<size_t>(index)];
    const int32_t positions = positionsOf(info);
    if (positions > 0) {
        // formatValue names a position by its plain number.
        return info.formatValue(static_cast<float>(choiceIndex(normalized, positions)));
    }
    const float plain = info.toPlain(normalized);
    std::string text;
    if (plugin_->formatParameter(index, text, plain)) return text;
    return info.formatValue(plain);
}

vst3::tresult Vst3Component::getParamStringByValue(vst3::ParamID id,
                                                   vst3::ParamValue valueNormalized,
                                                   vst3::String128 string) {
    // NaN is refused here because clampUnit would quietly turn it into 0 and show a text for it.
    if (string == nullptr || std::isnan(valueNormalized)) return vst3::kInvalidArgument;
    const vst3::ParamValue value = clampUnit(valueNormalized);
    std::string text;
    if (isPluginParameter(id)) {
        text = displayText(static_cast<int32_t>(id), static_cast<float>(value));
    } else if (id == kVst3BypassId && hasBypass()) {
        // The same threshold as in setParamNormalized, so the text agrees with the switch position
        // that the value would set.
        text = value >= 0.5 ? "On" : "Off";
    } else if (id == kVst3ProgramId && hasPrograms()) {
        text = plugin_->programs[static_cast<size_t>(programOf(value))].name;
    } else {
        return vst3::kInvalidArgument;
    }
    vst3text::toField(text, string, 128);
    return vst3::kResultOk;
}

// Turns typed text into a normalised value. Text that cannot be read gives kResultFalse, an
// unknown identifier kInvalidArgument, and in both cases valueNormalized is left untouched.
vst3::tresult Vst3Component::getParamValueByString(vst3::ParamID id, vst3::char16* string,
                                                   vst3::ParamValue& valueNormalized) {
    if (string == nullptr) return vst3::kInvalidArgument;
    const std::string text = vst3text::fromUtf16(string, 128);
    if (isPluginParameter(id)) {
        const auto index = static_cast<int32_t>(id);
        const ParameterInfo& info = plugin_->parameters[static_cast<size_t>(index)];
        const double current = controllerValues_[static_cast<size_t>(index)];
        // The text shown for the current value, confirmed unchanged, keeps
        // that value bit for bit; reading it back could land on a
        // neighbouring value with the same text.
        const std::string shown = displayText(index, static_cast<float>(current));
        // If the shown text is "-12.0" and the unit "dB", both "-12.0" and "-12.0 dB" count as
        // unchanged.
        if (text == shown || (!info.unit.empty() && text == shown + " " + info.unit)) {
            valueNormalized = current;
            return vst3::kResultOk;
        }
        float plain = 0.0f;
        // The plug-in's parser is asked first, mirroring displayText; the general one runs only
        // when it refuses.
        if (!plugin_->parseParameter(index, text.c_str(), plain) &&
            !parseValueText(info, text.c_str(), plain)) {
            return vst3::kResultFalse;
        }
        const float normalized = info.toNormalized(plain);
        if (std::isnan(normalized)) return vst3::kResultFalse;
        valueNormalized = normalized;
        return vst3::kResultOk;
    }
    if (id == kVst3BypassId && hasBypass()) {
        // A temporary toggle description lets the bypass be read by the same parser as the
        // plug-in's own switches.
        ParameterInfo onOff;
        onOff.kind = ParameterKind::Toggle;
        float plain = 0.0f;
        if (!parseValueText(onOff, text.c_str(), plain)) return vst3::kResultFalse;
        // Not inverted: the text speaks of the bypass itself, so on is 1. The inversion happens
        // where the value is stored.
        valueNormalized = plain >= 0.5f ? 1.0 : 0.0;
        return vst3::kResultOk;
    }
    if (id == kVst3ProgramId && hasPrograms()) {
        const int32_t last = plugin_->numPrograms() - 1;
        for (int32_t p = 0; p <= last; ++p) {
            // Where two programs match the text, the one with the lower index is returned.
            if (isWord(text.c_str(), plugin_->programs[static_cast<size_t>(p)].name.c_str())) {
                // The same scale as in syncControllerValues, index over last index.
                valueNormalized = last > 0 ? static_cast<double>(p) / last : 0.0;
                return vst3::kResultOk;
            }
        }
        return vst3::kResultFalse;
    }
    return vst3::kInvalidArgument;
}

// The plain value of the program change is its program index. The bypass, like an unknown
// identifier, has no other scale and returns the clamped value itself.
vst3::ParamValue Vst3Component::normalizedParamToPlain(vst3::ParamID id,
                                                       vst3::ParamValue valueNormalized) {
    const vst3::ParamValue value = clampUnit(valueNormalized);
    if (isPluginParameter(id)) {
        return plugin_->parameters[id].toPlain(static_cast<float>(value));
    }
    if (id == kVst3ProgramId && hasPrograms()) return programOf(value);
    return value;
}

vst3::ParamValue Vst3Component::plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) {
    // Tested first so that neither toNormalized nor the rounding below has to deal with NaN.
    if (std::isnan(plain)) return 0.0;
    if (isPluginParameter(id)) {
        return clampUnit(plugin_->parameters[id].toNormalized(static_cast<float>(plain)));
    }
    if (id == kVst3ProgramId && hasPrograms()) {
        const int32_t last = plugin_->numPrograms() - 1;
        // With 16 programs, plain 7.4 rounds to 7 and gives 7 / 15, about 0.467; plain 20 gives 20
        // / 15 and is clamped to 1.
        return last > 0 ? clampUnit(std::round(plain) / last) : 0.0;
    }
    return clampUnit(plain);
}

vst3::ParamValue Vst3Component::getParamNormalized(vst3::ParamID id) {
    if (isPluginParameter(id)) {
        // A meter is the processor's reading, whoever last told the controller.
        if (plugin_->parameters[id].writtenByPlugin) return plugin_->parameterValue(id);
        return controllerValues_[id];
    }
    if (id == kVst3BypassId && hasBypass()) {
        // The bypass has no stored value of its own: it is read from the parameter it inverts, so
        // a parameter at 1 reads as bypass 0 and the two cannot disagree.
        return 1.0 - controllerValues_[static_cast<size_t>(description_.bypassTurnsOff)];
    }
    if (id == kVst3ProgramId && hasPrograms()) return controllerProgram_;
    // The return type has no room for an error, so an unknown identifier reads as 0.
    return 0.0;
}

// Changes only the controller's values and the open view. It neither writes the processor's cells
// nor calls the component handler, so a value coming from the host is not sent back to it as an
// edit.
vst3::tresult Vst3Component::setParamNormalized(vst3::ParamID id, vst3::ParamValue value) {
    if (std::isnan(value)) return vst3::kInvalidArgument;
    value = clampUnit(value);
    if (isPluginParameter(id)) {
        // A meter's reading goes to the window; the controller reads the cell.
        controllerValues_[id] = value;
        if (plugin_->parameters[id].writtenByPlugin) {
            if (view_ != nullptr) {
                // showInView would not do here: controllerPlain reads such a parameter from the
                // processor's cell, not from the value just given.
                view_->showParameter(static_cast<int32_t>(id),
                                     plugin_->parameters[id].toPlain(static_cast<float>(value)));
            }
            return vst3::kResultOk;
        }
        showInView(static_cast<int32_t>(id));
        return vst3::kResultOk;
    }
    if (id == kVst3BypassId && hasBypass()) {
        // Stored as exactly 0 or 1: a bypass of 0.3 sets the parameter to 1, and
        // getParamNormalized then returns a bypass of 0.
        controllerValues_[static_cast<size_t>(description_.bypassTurnsOff)] =
            value >= 0.5 ? 0.0 : 1.0;
        // The view knows plug-in parameters by index, so it is shown the inverted parameter and
        // not the bypass.
        showInView(description_.bypassTurnsOff);
        return vst3::kResultOk;
    }
    if (id == kVst3ProgramId && hasPrograms()) {
        // The controller shows the program's values at once. Nothing is
        // restarted from here: a host that waits for its own program change
        // to finish would wait forever on a restart asked for inside it. The
        // processor announces the values when it has taken the program.
        controllerProgram_ = value;
        const FactoryProgram& program = plugin_->programs[static_cast<size_t>(programOf(value))];
        // Bounded by both lists: a program with fewer values than there are parameters leaves the
        // remaining ones as they were.
        for (size_t i = 0; i < controllerValues_.size() && i < program.plainValues.size(); ++i) {
            // A reading is not part of a program, so the last one is kept.
            if (plugin_->parameters[i].writtenByPlugin) continue;
            // Stored before showInView, which reads the value back from controllerValues_.
            controllerValues_[i] = plugin_->parameters[i].toNormalized(program.plainValues[i]);
            showInView(static_cast<int32_t>(i));
        }
        return vst3::kResultOk;
    }
    return vst3::kInvalidArgument;
}

vst3::tresult Vst3Component::setComponentHandler(vst3::IComponentHandler* handler) {
    // Setting the same handler again must stop here: releasing it first could drop the last
    // reference before addRef is reached.
    if (handler == handler_) return vst3::kResultOk;
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    // The component holds one reference to the current handler until it is replaced; passing null
    // gives it up.
    if (handler_ != nullptr) handler_->addRef();
    return vst3::kResultOk;
}

vst3::IPlugView* Vst3Component::createView(vst3::FIDString name) {
    // The null tests precede strcmp, which must not be given a null name. Any view name other than
    // the editor's gives null.
    if (description_.createView == nullptr || name == nullptr ||
        std::strcmp(name, vst3::kEditorViewName) != 0) {
        return nullptr;
    }
    return description_.createView(*this);
}

// The value an open window should draw, in plain units. As in getParamNormalized, a parameter
// written by the plug-in is read from the processor's cell; an index out of range gives 0.
float Vst3Component::controllerPlain(int32_t index) const {
    if (index < 0 || index >= plugin_->numParameters()) return 0.0f;
    const ParameterInfo& info = plugin_->parameters[static_cast<size_t>(index)];
    if (info.writtenByPlugin) return info.toPlain(plugin_->parameterValue(index));
    return info.toPlain(static_cast<float>(controllerValues_[static_cast<size_t>(index)]));
}

void Vst3Component::editFromWindow(int32_t index, float plain) {
    if (index < 0 || index >= plugin_->numParameters()) return;
    const ParameterInfo& info = plugin_->parameters[static_cast<size_t>(index)];
    const float normalized = info.toNormalized(plain);
    // An edit that has no normalised value, or that aims at a parameter the plug-in writes, is
    // dropped before anything is stored or sent.
    if (std::isnan(normalized) || info.writtenByPlugin) return;
    // Stored before the host is told, so a host that asks for the value during performEdit gets
    // the new one. Without a handler only the controller's value changes.
    controllerValues_[static_cast<size_t>(index)] = normalized;
    // The host sends the value on to the processor, and records it.
    if (handler_ != nullptr) handler_->performEdit(static_cast<vst3::ParamID>(index), normalized);
}

void Vst3Component::beginEditFromWindow(int32_t index) {
    if (index < 0 || index >= plugin_->numParameters() || handler_ == nullptr) return;
    handler_->beginEdit(static_cast<vst3::ParamID>(index));
}

void Vst3Component::endEditFromWindow(int32_t index) {
    if (index < 0 || index >= plugin_->numParameters() || handler_ == nullptr) return;
    handler_->endEdit(static_cast<vst3::ParamID>(index));
}

void Vst3Component::setView(Vst3ViewLink* view, Vst3ViewLink* leaving) {
    // If view B has replaced view A, a late setView(nullptr, A) is ignored and B stays attached. A
    // null view with the default leaving therefore detaches nothing while a view is open, whereas
    // a non-null view replaces whichever was there.
    if (view == nullptr && leaving != view_) return;
    view_ = view;
}

// Takes the value through controllerPlain, so callers update controllerValues_ first.
void Vst3Component::showInView(int32_t index) {
    if (view_ != nullptr) view_->showParameter(index, controllerPlain(index));
}

int32_t Vst3Component::getUnitCount() {
    return 1;
}

// Describes the single root unit, the one that every parameter is assigned to in getParameterInfo.
vst3::tresult Vst3Component::getUnitInfo(int32_t unitIndex, vst3::UnitInfo& info) {
    if (unitIndex != 0) return vst3::kInvalidArgument;
    info = vst3::UnitInfo{};
    info.id = vst3::kRootUnitId;
    info.parentUnitId = vst3::kNoParentUnitId;
    vst3text::toField("Root", info.name, 128);
    // Links the unit to the list that getProgramListInfo describes; without programs there is no
    // such list, and getProgramListCount gives 0.
    info.programListId = hasPrograms() ? kVst3ProgramListId : vst3::kNoProgramListId;
    return vst3::kResultOk;
}

int32_t Vst3Component::getProgramListCount() {
    return hasPrograms() ? 1 : 0;
}

vst3::tresult Vst3Component::getProgramListInfo(int32_t listIndex, vst3::ProgramListInfo& info) {
    if (listIndex != 0 || !hasPrograms()) return vst3::kInvalidArgument;
    info = vst3::ProgramListInfo{};
    info.id = kVst3ProgramListId;
    vst3text::toField(kProgramListName, info.name, 128);
    info.programCount = plugin_->numPrograms();
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::getProgramName(vst3::ProgramListID listId, int32_t programIndex,
                                            vst3::String128 name) {
    // Needs no separate test for programs: when there are none, every index is already at or above
    // numPrograms.
    if (listId != kVst3ProgramListId || name == nullptr || programIndex < 0 ||
        programIndex >= plugin_->numPrograms()) {
        return vst3::kInvalidArgument;
    }
    vst3text::toField(plugin_->programs[static_cast<size_t>(programIndex)].name, name, 128);
    return vst3::kResultOk;
}

// Programs carry no attributes here, so the answer is the same for any list, index or attribute.
vst3::tresult Vst3Component::getProgramInfo(vst3::ProgramListID, int32_t, const char*,
                                            vst3::String128) {
    return vst3::kResultFalse;
}

// No program has pitch names; getProgramPitchName answers in the same way.
vst3::tresult Vst3Component::hasProgramPitchNames(vst3::ProgramListID, int32_t) {
    return vst3::kResultFalse;
}

vst3::tresult Vst3Component::getProgramPitchName(vst3::ProgramListID, int32_t, int16_t,
                                                 vst3::String128) {
    return vst3::kResultFalse;
}

vst3::UnitID Vst3Component::getSelectedUnit() {
    return vst3::kRootUnitId;
}

// The root is always the selected unit, so selecting it succeeds without storing anything and any
// other unit is refused.
vst3::tresult Vst3Component::selectUnit(vst3::UnitID unitId) {
    return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kInvalidArgument;
}

// Every bus and channel maps to the root unit; the arguments are not examined.
vst3::tresult Vst3Component::getUnitByBus(int32_t, int32_t, int32_t, int32_t,
                                          vst3::UnitID& unitId) {
    unitId = vst3::kRootUnitId;
    return vst3::kResultOk;
}

// Program data is not accepted from a stream; the stream is left unread.
vst3::tresult Vst3Component::setUnitProgramData(int32_t, int32_t, vst3::IBStream*) {
    return vst3::kNotImplemented;
}

}  // namespace zor
