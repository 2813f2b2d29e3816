// The processing driver, observed from inside processBlock by the test
// plug-in and from outside by the test host.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/denormal_guard.h"
#include "host/vst_host.h"
#include "support/hosted_tarncomp.h"
#include "support/test_plugin.h"

namespace {

using testhost::HostScript;
using testhost::Instance;
using testsupport::BlockRecord;
using testsupport::CallKind;
using testsupport::TestPlugin;
using testsupport::TestPluginConfig;

// Separate stereo buffers for one block, filled with a recognisable value.
struct StereoBuffers {
    // The inputs differ by sign, so swapped channels would show. The default fill of 7 is neither
    // silence nor an input value, which makes an untouched output sample recognisable.
    explicit StereoBuffers(int32_t frames, float fill = 7.0f)
        : inLeft(static_cast<size_t>(frames), 0.5f),
          inRight(static_cast<size_t>(frames), -0.5f),
          outLeft(static_cast<size_t>(frames), fill),
          outRight(static_cast<size_t>(frames), fill) {}
    // The returned array lives inside this object and is refilled on each call, so it is valid
    // only as long as the object is. A copy of the object holds the old pointers until it calls
    // this itself.
    float** inputs() {
        inputPointers[0] = inLeft.data();
        inputPointers[1] = inRight.data();
        return inputPointers;
    }
    float** outputs() {
        outputPointers[0] = outLeft.data();
        outputPointers[1] = outRight.data();
        return outputPointers;
    }
    std::vector<float> inLeft, inRight, outLeft, outRight;
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
};

struct Fixture {
    explicit Fixture(const TestPluginConfig& config = {}, const HostScript& script = {})
        : instance(testsupport::createTestInstance(config, script)),
          plugin(testsupport::testPluginOf(*instance)) {}
    // The buffers die when this returns. Pointers kept in a recorded block must not be followed
    // afterwards; tests that look at samples or pointers bring their own buffers.
    void process(int32_t frames) {
        StereoBuffers buffers(frames);
        instance->process(buffers.inputs(), buffers.outputs(), frames);
    }
    // Needs at least one processed block, since back() on an empty vector is undefined.
    const BlockRecord& lastBlock() const { return plugin.blocks.back(); }
    // Has to stay declared before plugin: members are initialised in declaration order, and the
    // reference is obtained from the instance.
    std::unique_ptr<Instance> instance;
    TestPlugin& plugin;
};

// Reduces the call log to its order, so a whole sequence can be compared at once. The arguments of
// a call are checked separately through plugin.calls.
std::vector<CallKind> kinds(const TestPlugin& plugin) {
    std::vector<CallKind> result;
    for (const testsupport::CallRecord& call : plugin.calls) result.push_back(call.kind);
    return result;
}

TEST(ProcessingDriver, PreparesLazilyWithTheAnnouncedBlockSize) {
    Fixture f;
    f.process(512);
    f.process(512);
    ASSERT_EQ(f.plugin.countCalls(CallKind::Prepare), 1);
    EXPECT_EQ(f.plugin.calls[0].sampleRate, 44100.0);
    // Prepare gets the announced 128 although the block that triggered it has 512 frames. The
    // larger size shows up only in blockSize, which is raised to 512 without a second Prepare.
    EXPECT_EQ(f.plugin.calls[0].maxBlockSize, 128);
    EXPECT_EQ(f.plugin.blockSize, 512);
    EXPECT_EQ(f.plugin.countCalls(CallKind::Reset), 0);
    EXPECT_EQ(f.lastBlock().block.sampleRate, 44100.0);
}

TEST(ProcessingDriver, PreparesWithTheBlockItselfWhenNoSizeWasAnnounced) {
    // Neither 0 nor a negative size is usable, so the first block's own 256 frames stand in for
    // it.
    for (int32_t announced : {0, -16}) {
        SCOPED_TRACE(announced);
        Fixture f;
        f.instance->setBlockSize(announced);
        f.process(256);
        ASSERT_EQ(f.plugin.calls.at(0).kind, CallKind::Prepare);
        EXPECT_EQ(f.plugin.calls[0].maxBlockSize, 256);
        EXPECT_EQ(f.plugin.blockSize, 256);
    }
}

TEST(ProcessingDriver, ANewRateReachesTheNextBlockAndMainsOnDoesNotPrepareAgain) {
    Fixture f;
    f.process(64);
    f.instance->setSampleRate(48000.0f);
    f.process(64);
    f.instance->setMains(true);
    f.process(64);
    // The new rate causes a second Prepare, made only when the next block arrives. Switching the
    // mains on adds a Reset but no third Prepare. Index 2 below is therefore the Prepare with the
    // new rate.
    const std::vector<CallKind> expected = {CallKind::Prepare, CallKind::ProcessBlock,
                                            CallKind::Prepare, CallKind::ProcessBlock,
                                            CallKind::Reset,   CallKind::ProcessBlock};
    EXPECT_EQ(kinds(f.plugin), expected);
    EXPECT_EQ(f.plugin.calls[2].sampleRate, 48000.0);
    EXPECT_EQ(f.lastBlock().block.sampleRate, 48000.0);
}

TEST(ProcessingDriver, BlockSizeOnlyGrowsWhileProcessing) {
    Fixture f;
    // Starting from the announced 128, the block of 1024 raises the size, and the smaller blocks
    // after it do not lower it. None of this calls Prepare again.
    for (int32_t frames : {64, 1024, 256, 1}) f.process(frames);
    EXPECT_EQ(f.plugin.blockSize, 1024);
    EXPECT_EQ(f.plugin.countCalls(CallKind::Prepare), 1);

    // A new announcement starts over: the next block prepares with 32, and its 100 frames then
    // raise the size to 100, not back to 1024.
    f.instance->setBlockSize(32);
    f.process(100);
    EXPECT_EQ(f.plugin.countCalls(CallKind::Prepare), 2);
    // The last call is the ProcessBlock of these 100 frames, so the Prepare is the one before it.
    EXPECT_EQ(f.plugin.calls[f.plugin.calls.size() - 2].maxBlockSize, 32);
    EXPECT_EQ(f.plugin.blockSize, 100);
}

TEST(ProcessingDriver, ProgramSwitchesAndStateLoadsResetBeforeTheNextBlock) {
    Fixture f;
    f.process(32);
    f.instance->setProgram(1);
    f.instance->setProgram(0);  // two switches between blocks: one reset
    f.process(32);
    f.process(32);
    // Loading the instance's own current state changes no value, yet it still asks for a reset.
    f.instance->setChunk(f.instance->getChunk());
    f.process(32);
    // The third block follows the second directly, which shows that a reset request is used up by
    // the block that serves it.
    const std::vector<CallKind> expected = {CallKind::Prepare,      CallKind::ProcessBlock,
                                            CallKind::Reset,        CallKind::ProcessBlock,
                                            CallKind::ProcessBlock, CallKind::Reset,
                                            CallKind::ProcessBlock};
    EXPECT_EQ(kinds(f.plugin), expected);
    EXPECT_FALSE(f.plugin.resetPending.load());
}

TEST(ProcessingDriver, SortsEventsStablyAndClampsLateOffsets) {
    Fixture f;
    // The second data byte numbers the events in order of arrival, so the test can follow each one
    // through the sort. Events 2 and 3 share offset 20 and must keep their order.
    f.instance->sendMidi(
        {testhost::makeMidiEvent(300, 0x90, 1), testhost::makeMidiEvent(20, 0x90, 2),
         testhost::makeMidiEvent(20, 0x90, 3), testhost::makeMidiEvent(600, 0x90, 4),
         testhost::makeMidiEvent(511, 0x90, 5)});
    f.process(512);
    f.process(512);
    ASSERT_EQ(f.plugin.blocks.size(), 2u);
    const std::vector<zor::MidiEvent>& events = f.plugin.blocks[0].events;
    ASSERT_EQ(events.size(), 5u);
    const int32_t offsets[] = {20, 20, 300, 511, 511};
    // Sorting has to come before clamping. Clamped first, event 4 would already stand at 511, and
    // as it arrived before event 5 a stable sort would leave it in front.
    const uint8_t order[] = {2, 3, 1, 5, 4};  // 600 sorts after 511, then plays at 511
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(events[i].offset, offsets[i]) << i;
        EXPECT_EQ(events[i].data[1], order[i]) << i;
    }
    EXPECT_EQ(f.plugin.blocks[0].block.numEvents, 5);
    // The events were used up by the first block; without that they would play again in the
    // second.
    EXPECT_TRUE(f.plugin.blocks[1].events.empty());
    EXPECT_EQ(f.plugin.midiInCount, 0);
}

TEST(ProcessingDriver, AsksForTheTransportOncePerBlock) {
    HostScript script;
    script.timeInfo.flags = vst2::kVstTransportPlaying;
    Fixture f(TestPluginConfig{}, script);
    f.process(16);
    f.process(16);
    // The count is taken on the host's side, so it covers requests from anywhere in the plug-in.
    EXPECT_EQ(f.instance->counts().timeRequests, 2);
    EXPECT_TRUE(f.lastBlock().block.timeInfoValid);
    EXPECT_TRUE(f.lastBlock().block.playing);

    // The built module as a host drives it.
    testsupport::HostedTarnComp hosted = testsupport::openTarnComp({}, 44100.0f);
    ASSERT_TRUE(hosted.instance);
    StereoBuffers buffers(64);
    hosted.instance->process(buffers.inputs(), buffers.outputs(), 64);
    hosted.instance->process(buffers.inputs(), buffers.outputs(), 64);
    EXPECT_EQ(hosted.instance->counts().timeRequests, 2);
}

TEST(ProcessingDriver, FillsTheTransportFromTheHostsAnswer) {
    // Every value set here differs from what a default block is expected to hold, so a field
    // copied without its validity flag would show up. The flags themselves are set per case.
    vst2::VstTimeInfo full{};
    full.samplePos = 4410.0;
    full.sampleRate = 96000.0;  // the block carries the instance's rate, not this
    full.ppqPos = 7.5;
    full.tempo = 96.0;
    full.barStartPos = 4.0;
    full.cycleStartPos = 2.0;
    full.cycleEndPos = 10.0;
    full.timeSigNumerator = 7;
    full.timeSigDenominator = 8;

    struct Case {
        const char* label;
        bool nullCallback;
        bool answerTime;
        int32_t flags;
        zor::AudioBlock expected;
    };
    // The expected blocks build on each other. Without a callback or an answer the block keeps its
    // defaults, with timeInfoValid false.
    zor::AudioBlock defaults;
    // Tempo, bar start, cycle and time signature keep their defaults although the host's struct
    // holds numbers for them, because their flags are missing in this case.
    zor::AudioBlock playingPpqOnly = defaults;
    playingPpqOnly.timeInfoValid = true;
    playingPpqOnly.playing = true;
    playingPpqOnly.ppqValid = true;
    playingPpqOnly.ppqPosition = 7.5;
    playingPpqOnly.samplePosition = 4410.0;
    zor::AudioBlock everything = playingPpqOnly;
    everything.recording = true;
    everything.cycleActive = true;
    everything.tempoValid = true;
    everything.tempo = 96.0;
    everything.barStartPosition = 4.0;
    everything.cycleStart = 2.0;
    everything.cycleEnd = 10.0;
    everything.timeSigNumerator = 7;
    everything.timeSigDenominator = 8;
    // An answer without flags still counts as valid, and the sample position is taken over since
    // it has no flag of its own here.
    zor::AudioBlock noFlags = defaults;
    noFlags.timeInfoValid = true;
    noFlags.samplePosition = 4410.0;

    const int32_t allFlags = vst2::kVstTransportPlaying | vst2::kVstTransportRecording |
                             vst2::kVstTransportCycleActive | vst2::kVstPpqPosValid |
                             vst2::kVstTempoValid | vst2::kVstBarsValid | vst2::kVstCyclePosValid |
                             vst2::kVstTimeSigValid;
    const Case cases[] = {
        {"no callback", true, true, allFlags, defaults},
        {"null answer", false, false, allFlags, defaults},
        {"playing with ppq only", false, true, vst2::kVstTransportPlaying | vst2::kVstPpqPosValid,
         playingPpqOnly},
        {"no flags", false, true, 0, noFlags},
        {"everything", false, true, allFlags, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostScript script;
        script.passNullCallback = c.nullCallback;
        script.answerTime = c.answerTime;
        script.timeInfo = full;
        script.timeInfo.flags = c.flags;
        Fixture f(TestPluginConfig{}, script);
        f.process(16);
        const zor::AudioBlock& got = f.lastBlock().block;
        const zor::AudioBlock& want = c.expected;
        EXPECT_EQ(got.timeInfoValid, want.timeInfoValid);
        EXPECT_EQ(got.playing, want.playing);
        EXPECT_EQ(got.recording, want.recording);
        EXPECT_EQ(got.cycleActive, want.cycleActive);
        EXPECT_EQ(got.tempoValid, want.tempoValid);
        EXPECT_EQ(got.ppqValid, want.ppqValid);
        EXPECT_EQ(got.tempo, want.tempo);
        EXPECT_EQ(got.ppqPosition, want.ppqPosition);
        EXPECT_EQ(got.barStartPosition, want.barStartPosition);
        EXPECT_EQ(got.cycleStart, want.cycleStart);
        EXPECT_EQ(got.cycleEnd, want.cycleEnd);
        EXPECT_EQ(got.samplePosition, want.samplePosition);
        EXPECT_EQ(got.timeSigNumerator, want.timeSigNumerator);
        EXPECT_EQ(got.timeSigDenominator, want.timeSigDenominator);
        EXPECT_EQ(got.sampleRate, 44100.0);
        // Without a callback there is nobody to ask, so no request is counted. A null answer still
        // counts as one.
        EXPECT_EQ(f.instance->counts().timeRequests, c.nullCallback ? 0 : 1);
        if (!c.nullCallback) {
            // The request is the same in every case with a callback; it does not depend on what
            // the host answers.
            EXPECT_EQ(f.instance->lastTimeRequestMask(), 0x3E00);
        }
    }
}

TEST(ProcessingDriver, HandsTheHostsBuffersThroughUnchanged) {
    Fixture f;
    StereoBuffers buffers(40);
    float** inputs = buffers.inputs();
    float** outputs = buffers.outputs();
    f.instance->process(inputs, outputs, 40);
    const zor::AudioBlock& block = f.lastBlock().block;
    // Compares the pointer arrays themselves, not just the channels in them, so the plug-in must
    // be given the host's own arrays.
    EXPECT_EQ(block.inputs, inputs);
    EXPECT_EQ(block.outputs, outputs);
    EXPECT_EQ(block.numInputs, 2);
    EXPECT_EQ(block.numOutputs, 2);
    EXPECT_EQ(block.numSamples, 40);
}

TEST(ProcessingDriver, SilencesSeparateOutputsButNotInPlaceOnes) {
    Fixture f;
    // Output 0 is input 0 (in place); output 1 is a separate buffer.
    StereoBuffers buffers(64);
    float* inputs[2] = {buffers.inLeft.data(), buffers.inRight.data()};
    // Clearing output 0 here would wipe input 0 before the plug-in reads it, since both are the
    // same memory. Hence the driver has to compare pointers before it silences a channel.
    float* outputs[2] = {buffers.inLeft.data(), buffers.outRight.data()};
    f.instance->process(inputs, outputs, 64);
    EXPECT_TRUE(f.lastBlock().separateOutputsSilent);
    ASSERT_EQ(f.lastBlock().outputHeadOnEntry.size(), 2u);
    // On entry channel 0 still holds the input's 0.5, while the 7 in channel 1 has already become
    // 0.
    EXPECT_EQ(f.lastBlock().outputHeadOnEntry[0], 0.5f);
    EXPECT_EQ(f.lastBlock().outputHeadOnEntry[1], 0.0f);
    for (float sample : buffers.inLeft) ASSERT_EQ(sample, 0.5f);
    for (float sample : buffers.outRight) ASSERT_EQ(sample, 0.0f);
}

TEST(ProcessingDriver, SilencesOnlyTheBlockAndSkipsNullChannels) {
    Fixture f;
    // The buffer is longer than the block: the first 64 samples must become 0 and the remaining 36
    // must keep their 7, so a write past the block would be noticed.
    std::vector<float> output(100, 7.0f);
    float input[64] = {};
    float* inputs[2] = {input, input};
    float* outputs[2] = {nullptr, output.data()};
    f.instance->process(inputs, outputs, 64);
    EXPECT_TRUE(f.lastBlock().separateOutputsSilent);
    for (size_t i = 0; i < output.size(); ++i) ASSERT_EQ(output[i], i < 64 ? 0.0f : 7.0f) << i;

    // Without an input array every output counts as separate.
    std::fill(output.begin(), output.end(), 7.0f);
    // Two channels of 50 frames lie side by side in the one buffer, so together they cover all 100
    // samples.
    float* onlyOutputs[2] = {output.data(), output.data() + 50};
    f.instance->process(nullptr, onlyOutputs, 50);
    EXPECT_TRUE(f.lastBlock().separateOutputsSilent);
    for (float sample : output) ASSERT_EQ(sample, 0.0f);
}

TEST(ProcessingDriver, LeavesTheOutputsToACompressorThatWritesThemAll) {
    // With all its channels the compressor writes every output sample
    // itself, whatever the buffers held; with one missing it skips the block
    // and the driver silences the outputs as for any plug-in.
    std::vector<float> expectedLeft, expectedRight;
    // The first pass, over zeros, supplies the reference and the later ones must match it. NaN is
    // the sharpest case, because adding to or scaling the old content would leave NaN in the
    // result.
    for (const float stale : {0.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Each pass opens a new instance, so the compressor starts from the same state and only
        // the old buffer content differs.
        testsupport::HostedTarnComp hosted = testsupport::openTarnComp({}, 44100.0f);
        ASSERT_TRUE(hosted.instance);
        StereoBuffers buffers(300, stale);
        // Replaces the constant inputs with two different signals, so the comparison covers
        // changing levels and not just a steady value.
        for (size_t i = 0; i < buffers.inLeft.size(); ++i) {
            buffers.inLeft[i] = 0.9f * std::sin(0.05f * static_cast<float>(i));
            buffers.inRight[i] = 0.3f * std::cos(0.02f * static_cast<float>(i));
        }
        hosted.instance->process(buffers.inputs(), buffers.outputs(), 300);
        if (expectedLeft.empty()) {
            expectedLeft = buffers.outLeft;
            expectedRight = buffers.outRight;
            continue;
        }
        // Compares bytes, as the outputs must be identical and not merely close.
        EXPECT_EQ(std::memcmp(buffers.outLeft.data(), expectedLeft.data(), 300 * sizeof(float)), 0)
            << "buffers holding " << stale;
        EXPECT_EQ(std::memcmp(buffers.outRight.data(), expectedRight.data(), 300 * sizeof(float)),
                  0)
            << "buffers holding " << stale;

        StereoBuffers holed(64, stale);
        // Only the right input is missing, yet both outputs must be silent, including the left one
        // whose input is present.
        float* inputs[2] = {holed.inLeft.data(), nullptr};
        hosted.instance->process(inputs, holed.outputs(), 64);
        for (const std::vector<float>* out : {&holed.outLeft, &holed.outRight}) {
            for (float sample : *out) ASSERT_EQ(sample, 0.0f) << "buffers holding " << stale;
        }
    }
}

TEST(ProcessingDriver, FlushesDenormalsToZeroInsideProcessBlockOnly) {
    if (zor::kFlushToZeroBits == 0) GTEST_SKIP() << "no flush-to-zero control on this target";
    const zor::FpControlWord original = zor::readFpControl();
    // Clears the flush bits first, so the test starts in the ordinary mode whatever the thread was
    // set to before.
    zor::writeFpControl(original & ~zor::kFlushToZeroBits);
    // The probes do produce denormals in the caller's ordinary mode.
    ASSERT_NE(testsupport::denormalProductProbe(), 0.0f);
    ASSERT_NE(testsupport::decayedStateProbe(), 0.0f);

    Fixture f;
    f.process(16);
    EXPECT_EQ(f.lastBlock().fpControl & zor::kFlushToZeroBits, zor::kFlushToZeroBits);
    EXPECT_EQ(f.lastBlock().denormalProduct, 0.0f);
    EXPECT_EQ(f.lastBlock().decayedState, 0.0f);
    // The caller's mode must be back after the block, since the control word belongs to the host's
    // thread.
    EXPECT_EQ(zor::readFpControl() & zor::kFlushToZeroBits, 0u);
    zor::writeFpControl(original);
}

TEST(ProcessingDriver, RestoresTheCallersControlWordExactly) {
    const zor::FpControlWord original = zor::readFpControl();
    const int originalRounding = std::fegetround();
    struct Case {
        const char* label;
        int rounding;
        bool flushBefore;
    };
    for (const Case& c :
         {Case{"default", FE_TONEAREST, false}, Case{"upward rounding", FE_UPWARD, false},
          Case{"toward zero, already flushing", FE_TOWARDZERO, true}}) {
        SCOPED_TRACE(c.label);
        // The plug-in is created before the rounding mode changes, so only the processing runs
        // under the unusual mode.
        Fixture f;
        ASSERT_EQ(std::fesetround(c.rounding), 0);
        const zor::FpControlWord flush = c.flushBefore ? zor::kFlushToZeroBits : 0;
        // The flush bits are replaced on top of the current word, which keeps the rounding mode
        // that was just set. In the third case they are already on, so a driver that simply
        // cleared them at the end would fail.
        zor::writeFpControl((zor::readFpControl() & ~zor::kFlushToZeroBits) | flush);
        // Read back rather than computed, so the comparison covers the whole word as the processor
        // holds it.
        const zor::FpControlWord before = zor::readFpControl();
        f.process(16);
        f.process(0);  // an empty block returns before the driver runs
        const zor::FpControlWord after = zor::readFpControl();
        // The original mode is restored before the check, so the test framework itself does not
        // run with changed rounding.
        zor::writeFpControl(original);
        std::fesetround(originalRounding);
        EXPECT_EQ(after, before);
    }
}

TEST(ProcessingDriver, SendsProducedMidiOnlyWhenThePluginSaysItDoes) {
    TestPluginConfig config;
    // The two events differ in length. For the shorter one the third byte is 0, and the check
    // below expects it to arrive as 0 too.
    config.eventsToEmit = {zor::MidiEvent{5, {0x90, 60, 100}, 3},
                           zor::MidiEvent{12, {0xC3, 7, 0}, 2}};
    struct Case {
        const char* label;
        bool sendsMidi;
        bool nullCallback;
        int processEventCalls;
    };
    // The events of one block go out in a single call, so two blocks make 2 calls. Without a
    // callback there is nowhere to send them, and the count stays 0 even though the plug-in says
    // it sends.
    for (const Case& c : {Case{"sends", true, false, 2}, Case{"does not send", false, false, 0},
                          Case{"no host callback", true, true, 0}}) {
        SCOPED_TRACE(c.label);
        config.sendsMidi = c.sendsMidi;
        HostScript script;
        script.passNullCallback = c.nullCallback;
        Fixture f(config, script);
        f.process(32);
        f.process(32);
        EXPECT_EQ(f.instance->counts().processEvents, c.processEventCalls);
        // Whatever happened to the last block's events, the next block starts empty.
        EXPECT_EQ(f.plugin.blocks[1].midiOutCountOnEntry, 0);
        if (c.processEventCalls == 0) {
            EXPECT_TRUE(f.instance->midiFromPlugin().empty());
            continue;
        }
        // Checked only where events were sent. The other cases look just at the count on entry to
        // the next block.
        EXPECT_EQ(f.plugin.midiOutCount, 0);
        const std::vector<vst2::VstMidiEvent>& sent = f.instance->midiFromPlugin();
        ASSERT_EQ(sent.size(), 4u);
        for (size_t i = 0; i < sent.size(); ++i) {
            // Both blocks emit the same two events, so entries 0 and 2 come from the first event
            // and 1 and 3 from the second.
            const zor::MidiEvent& source = config.eventsToEmit[i % 2];
            EXPECT_EQ(sent[i].type, vst2::kVstMidiType);
            EXPECT_EQ(sent[i].byteSize, 32);
            EXPECT_EQ(sent[i].deltaFrames, source.offset);
            EXPECT_EQ(sent[i].flags, 0);
            EXPECT_EQ(sent[i].noteLength, 0);
            EXPECT_EQ(sent[i].noteOffset, 0);
            for (int b = 0; b < 3; ++b) {
                // The cast matters where char is signed: 0x90 would read as -112 and never equal
                // 144.
                EXPECT_EQ(static_cast<uint8_t>(sent[i].midiData[b]), source.data[b]);
            }
            EXPECT_EQ(sent[i].midiData[3], 0);
            EXPECT_EQ(sent[i].detune, 0);
            EXPECT_EQ(sent[i].noteOffVelocity, 0);
            EXPECT_EQ(sent[i].reserved1, 0);
            EXPECT_EQ(sent[i].reserved2, 0);
        }
    }
}

}  // namespace
