// processAudio: turns one host block into one call of processBlock.
#include <algorithm>

#include "framework/denormal_guard.h"
#include "framework/plugin.h"

namespace zor {
namespace {

// The transport fields the driver asks the host for with every block.
constexpr intptr_t kTimeRequestMask = vst2::kVstPpqPosValid | vst2::kVstTempoValid |
                                      vst2::kVstBarsValid | vst2::kVstCyclePosValid |
                                      vst2::kVstTimeSigValid;

// Stable by construction: an entry moves left only past strictly larger
// offsets, so events at the same position keep their arrival order. The
// queue is short and usually sorted already, where this is linear.
void sortByOffset(MidiEvent* events, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        const MidiEvent moving = events[i];
        int32_t j = i;
        while (j > 0 && events[j - 1].offset > moving.offset) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = moving;
    }
}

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
    block.samplePosition = time.samplePos;
}

bool isInput(const float* channel, float* const* inputs, int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

}  // namespace

void Plugin::processAudio(float** inputs, float** outputs, int32_t sampleFrames) {
    // Denormals in decaying filter and envelope states would cost the audio
    // thread dearly; they count as zero for the whole block.
    const DenormalGuard flushToZero;
    if (sampleFrames < 1) return;

    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : sampleFrames);
        prepared = true;
    }
    // Acquire pairs with the release store of setProgram/loadState, so the
    // reset sees every value cell of the new program or state.
    if (resetPending.exchange(false, std::memory_order_acq_rel)) reset();
    // The plug-in must cope with blocks larger than announced; later
    // preparations are made for the largest block seen.
    if (sampleFrames > blockSize) blockSize = sampleFrames;

    const int32_t eventCount = std::clamp(midiInCount, int32_t{0}, kMaxMidiEvents);
    sortByOffset(midiIn, eventCount);
    for (int32_t i = 0; i < eventCount; ++i) {
        // Events meant for later play at the block's last sample.
        if (midiIn[i].offset >= sampleFrames) midiIn[i].offset = sampleFrames - 1;
    }

    AudioBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.numSamples = sampleFrames;
    block.events = midiIn;
    block.numEvents = eventCount;
    block.sampleRate = sampleRate;

    if (hostCallback != nullptr && effect != nullptr) {
        const intptr_t answer =
            hostCallback(effect, vst2::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
        if (answer != 0) fillTransport(block, *reinterpret_cast<const vst2::VstTimeInfo*>(answer));
    }

    // A channel the plug-in leaves alone must not pass the host's stale
    // buffer contents on, except where the host processes in place.
    if (outputs != nullptr) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* channel = outputs[c];
            if (channel == nullptr || isInput(channel, inputs, numInputs)) continue;
            std::fill(channel, channel + sampleFrames, 0.0f);
        }
    }

    midiOutCount = 0;
    processBlock(block);
    // The input events belong to this block, whether or not it used them.
    midiInCount = 0;

    const int32_t producedCount = std::clamp(midiOutCount, int32_t{0}, kMaxMidiEvents);
    if (producedCount > 0 && sendsMidi && hostCallback != nullptr && effect != nullptr) {
        for (int32_t i = 0; i < producedCount; ++i) {
            vst2::VstMidiEvent& out = midiOutEvents[i];
            out = vst2::VstMidiEvent{};
            out.type = vst2::kVstMidiType;
            out.byteSize = static_cast<int32_t>(sizeof(vst2::VstMidiEvent));
            out.deltaFrames = midiOut[i].offset;
            out.midiData[0] = static_cast<char>(midiOut[i].data[0]);
            out.midiData[1] = static_cast<char>(midiOut[i].data[1]);
            out.midiData[2] = static_cast<char>(midiOut[i].data[2]);
            midiOutList.events[i] = reinterpret_cast<vst2::VstEvent*>(&out);
        }
        midiOutList.numEvents = producedCount;
        midiOutList.reserved = 0;
        hostCallback(effect, vst2::audioMasterProcessEvents, 0, 0, &midiOutList, 0.0f);
        midiOutCount = 0;
    }
}

}  // namespace zor
