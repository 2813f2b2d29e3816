// The VST 2 host requests behind the plug-in's HostLink.
#include "vst2/effect_binding.h"

namespace zor {
namespace {

// The transport fields the driver asks the host for with every block.
constexpr intptr_t kTimeRequestMask = vst2::kVstPpqPosValid | vst2::kVstTempoValid |
                                      vst2::kVstBarsValid | vst2::kVstCyclePosValid |
                                      vst2::kVstTimeSigValid;

// Copies what the host marked as valid. Tempo, position, bar, cycle and time signature keep their
// previous values in the block when their flag is missing, so tempoValid and ppqValid must be
// consulted before use.
void fillTransport(AudioBlock& block, const vst2::VstTimeInfo& time) {
    const int32_t flags = time.flags;
    block.timeInfoValid = true;
    block.playing = (flags & vst2::kVstTransportPlaying) != 0;
    block.recording = (flags & vst2::kVstTransportRecording) != 0;
    block.cycleActive = (flags & vst2::kVstTransportCycleActive) != 0;
    block.tempoValid = (flags & vst2::kVstTempoValid) != 0;
    block.ppqValid = (flags & vst2::kVstPpqPosValid) != 0;
    if (block.tempoValid) block.tempo = time.tempo;
    if (block.ppqValid) block.ppqPosition = time.ppqPos;
    if ((flags & vst2::kVstBarsValid) != 0) block.barStartPosition = time.barStartPos;
    if ((flags & vst2::kVstCyclePosValid) != 0) {
        block.cycleStart = time.cycleStartPos;
        block.cycleEnd = time.cycleEndPos;
    }
    if ((flags & vst2::kVstTimeSigValid) != 0) {
        block.timeSigNumerator = time.timeSigNumerator;
        block.timeSigDenominator = time.timeSigDenominator;
    }
    // Copied without a check, as the interface has no validity flag for the sample position.
    block.samplePosition = time.samplePos;
}

}  // namespace

void EffectBinding::announceParameter(int32_t index, float normalized) {
    if (hostCallback == nullptr || effect == nullptr) return;
    hostCallback(effect, vst2::audioMasterAutomate, index, 0, nullptr, normalized);
}

bool EffectBinding::readTransport(AudioBlock& block) {
    if (hostCallback == nullptr || effect == nullptr) return false;
    // The mask goes in value, and the answer is a pointer to the host's VstTimeInfo carried as an
    // integer.
    const intptr_t answer =
        hostCallback(effect, vst2::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
    // Zero means no time information; the block is left untouched.
    if (answer == 0) return false;
    fillTransport(block, *reinterpret_cast<const vst2::VstTimeInfo*>(answer));
    return true;
}

// Converts the events into the preallocated midiOutEvents and midiOutList, then sends them in one
// call. The result tells that the list was handed over, not what the host answered.
bool EffectBinding::sendMidi(const MidiEvent* events, int32_t count) {
    if (hostCallback == nullptr || effect == nullptr) return false;
    // Both arrays hold kMaxMidiEvents entries; events beyond that are dropped.
    if (count > kMaxMidiEvents) count = kMaxMidiEvents;
    for (int32_t i = 0; i < count; ++i) {
        vst2::VstMidiEvent& out = midiOutEvents[i];
        out = vst2::VstMidiEvent{};
        out.type = vst2::kVstMidiType;
        out.byteSize = static_cast<int32_t>(sizeof(vst2::VstMidiEvent));
        out.deltaFrames = events[i].offset;
        out.midiData[0] = static_cast<char>(events[i].data[0]);
        out.midiData[1] = static_cast<char>(events[i].data[1]);
        out.midiData[2] = static_cast<char>(events[i].data[2]);
        // The pointers refer to member storage that the next call overwrites.
        midiOutList.events[i] = reinterpret_cast<vst2::VstEvent*>(&out);
    }
    midiOutList.numEvents = count;
    midiOutList.reserved = 0;
    // MidiOutList begins with the same fields in the same order as VstEvents, so the host can read
    // it as one.
    hostCallback(effect, vst2::audioMasterProcessEvents, 0, 0, &midiOutList, 0.0f);
    return true;
}

EffectBinding* bindingOf(Plugin& plugin) {
    // Only createEffect links a plug-in to the VST 2 side, always with an
    // EffectBinding.
    return static_cast<EffectBinding*>(plugin.hostLink);
}

}  // namespace zor
