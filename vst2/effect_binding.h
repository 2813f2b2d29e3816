// EffectBinding: the VST 2 side of one plug-in instance.
//
// It holds the effect descriptor handed to the host and the host callback,
// and is the instance's HostLink: the plug-in's announcements become
// audioMasterAutomate calls, the transport comes from audioMasterGetTime
// and produced MIDI leaves through audioMasterProcessEvents, in a
// conversion area kept here so that sending allocates nothing. Every call
// towards the host is skipped while the callback or the descriptor is
// missing. Created by createEffect, destroyed by effClose after the plug-in.
#pragma once

#include <cstdint>

#include "framework/host_link.h"
#include "framework/plugin.h"
#include "vst2/vst2_abi.h"

namespace zor {

class EffectBinding final : public HostLink {
public:
    EffectBinding() = default;
    ~EffectBinding() = default;

    void announceParameter(int32_t index, float normalized) override;
    bool readTransport(AudioBlock& block) override;
    bool sendMidi(const MidiEvent* events, int32_t count) override;

    vst2::AEffect* effect = nullptr;
    vst2::HostCallback hostCallback = nullptr;

    vst2::VstMidiEvent midiOutEvents[kMaxMidiEvents] = {};
    // VstEvents with room for kMaxMidiEvents pointers.
    struct MidiOutList {
        int32_t numEvents;
        intptr_t reserved;
        vst2::VstEvent* events[kMaxMidiEvents];
    } midiOutList = {};
};

// The binding that createEffect linked to the plug-in.
EffectBinding* bindingOf(Plugin& plugin);

// The module side of VSTPluginMain: asks the host for its version (a 0
// answer refuses creation before anything is allocated), constructs the
// plug-in with the factory, fills a new AEffect and links the two through
// a new EffectBinding. Returns null on refusal or when construction fails;
// no exception escapes.
vst2::AEffect* createEffect(vst2::HostCallback hostCallback, PluginFactory factory);

}  // namespace zor
