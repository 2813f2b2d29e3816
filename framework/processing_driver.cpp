// processAudio: turns one host block into one call of processBlock;
// activate, what switching processing on does; and the host's rate and
// block size, which decide when a prepare is due. All are shared by every
// plug-in interface; what only a host of one interface can answer (its
// transport, where produced MIDI goes) comes through the HostLink.
#include <algorithm>
#include <cmath>

#include "framework/denormal_guard.h"
#include "framework/plugin.h"

namespace zor {
namespace {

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

bool isInput(const float* channel, float* const* inputs, int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

// Whether the host handed over every one of `count` channels.
bool allChannels(float* const* channels, int32_t count) {
    if (channels == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (channels[i] == nullptr) return false;
    }
    return true;
}

}  // namespace

void Plugin::setSampleRate(double rate) {
    if (!std::isfinite(rate) || !(rate > 0.0)) return;
    sampleRate = rate;
    prepared = false;
}

void Plugin::setBlockSize(int32_t frames) {
    blockSize = frames;
    prepared = false;
}

void Plugin::activate() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        prepared = true;
    }
    reset();
    // Events that arrived while processing was off belong to no block.
    midiInCount = 0;
}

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
    // reset sees every value cell of the new program or state. The plain
    // load first spares the usual block a locked exchange.
    if (resetPending.load(std::memory_order_acquire) &&
        resetPending.exchange(false, std::memory_order_acq_rel)) {
        reset();
    }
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

    if (hostLink != nullptr) hostLink->readTransport(block);

    // A channel the plug-in leaves alone must not pass the host's stale
    // buffer contents on, except where the host processes in place. A
    // plug-in that writes all its outputs itself when it has all its
    // channels is spared clearing them first.
    const bool pluginWritesAll =
        writesEveryOutput && allChannels(inputs, numInputs) && allChannels(outputs, numOutputs);
    if (outputs != nullptr && !pluginWritesAll) {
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
    // Events that cannot be handed over are dropped with the next block.
    if (producedCount > 0 && sendsMidi && hostLink != nullptr &&
        hostLink->sendMidi(midiOut, producedCount)) {
        midiOutCount = 0;
    }
}

}  // namespace zor
