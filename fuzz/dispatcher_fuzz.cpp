// A host that calls everything in any order with sane buffers and insane
// values: parameter writes of NaN, infinities, denormals and huge numbers,
// program changes, rate and block size changes with processing off and on,
// MIDI, chunks, texts, and blocks of audio holding the same kinds of values.
// Expectations: no crash or sanitizer report, every parameter reads within
// 0..1, every text stays in its buffer, and output is finite once the input
// has been ordinary audio for longer than the plug-in's latency, counted
// from the first block after the last extraordinary sample.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/fuzz_session.h"

namespace {

using fuzzing::ByteReader;
using fuzzing::FuzzSession;

// Input within this magnitude is audio however hot; beyond it anything goes.
constexpr float kOrdinaryInput = 1.0e6f;
// Frames of ordinary input after which the output must be finite again: the
// plug-in's 31-frame latency with room to spare.
constexpr int64_t kRecoveryFrames = 64;

struct EventList {
    int32_t numEvents;
    intptr_t reserved;
    vst2::VstEvent* events[8];
};

class HostModel {
public:
    explicit HostModel(ByteReader& reader) : reader_(reader) {
        input_.resize(2 * FuzzSession::kMaxFrames);
        output_.resize(2 * FuzzSession::kMaxFrames);
    }

    void run() {
        int steps = 0;
        while (!reader_.empty() && steps++ < 200) step();
        // A few ordinary blocks at the end show that the instance recovered.
        for (int i = 0; i < 3; ++i) processBlock(false, 128);
    }

private:
    vst2::AEffect* effect() { return session_.effect(); }
    int32_t anyIndex() { return reader_.between(-2, effect()->numParams + 1); }

    void step() {
        switch (reader_.byte() % 12) {
            case 0:
                effect()->setParameter(effect(), anyIndex(), reader_.awkwardFloat());
                break;
            case 1:
                session_.checkParameterRange();
                effect()->getParameter(effect(), anyIndex());
                break;
            case 2:
                processBlock(reader_.byte() % 2 == 0, reader_.between(0, 1100));
                break;
            case 3:
                session_.dispatch(vst2::effSetProgram, 0, reader_.between(-2, 9));
                break;
            case 4: {
                const int32_t index = anyIndex();
                session_.boundedText(vst2::effGetParamDisplay, index);
                session_.boundedText(vst2::effGetParamLabel, index);
                session_.boundedText(vst2::effGetParamName, index);
                break;
            }
            case 5:
                // Host rules: rate and block size change only with processing off.
                session_.dispatch(vst2::effMainsChanged, 0, 0);
                if (reader_.byte() % 2) {
                    session_.dispatch(vst2::effSetSampleRate, 0, 0, nullptr,
                                      reader_.byte() % 2
                                          ? reader_.awkwardFloat()
                                          : static_cast<float>(reader_.between(1, 800000)));
                }
                if (reader_.byte() % 2) {
                    session_.dispatch(vst2::effSetBlockSize, 0, reader_.between(-8, 8192));
                }
                session_.dispatch(vst2::effMainsChanged, 0, 1);
                break;
            case 6:
                if (reader_.byte() % 2 == 0) {
                    saved_ = session_.chunk();
                } else if (!saved_.empty()) {
                    if (!session_.setChunk(saved_)) fuzzing::fuzzFail("an own chunk was refused");
                }
                break;
            case 7: {
                std::vector<uint8_t> bytes = saved_;
                if (bytes.empty()) bytes = session_.chunk();
                const int32_t flips = reader_.between(1, 4);
                for (int32_t i = 0; i < flips; ++i) {
                    bytes[static_cast<size_t>(reader_.between(
                        0, static_cast<int32_t>(bytes.size()) - 1))] ^= reader_.byte();
                }
                bytes.resize(
                    static_cast<size_t>(reader_.between(0, static_cast<int32_t>(bytes.size()))));
                session_.setChunk(bytes);
                session_.checkParameterRange();
                break;
            }
            case 8: {
                std::string text = reader_.text(24);
                session_.dispatch(vst2::effString2Parameter, anyIndex(), 0, text.data());
                session_.checkParameterRange();
                break;
            }
            case 9:
                sendMidi();
                break;
            case 10: {
                std::string text = reader_.text(24);
                session_.dispatch(vst2::effCanDo, 0, 0, text.data());
                break;
            }
            default:
                otherOpcode();
                break;
        }
    }

    // Any other opcode, with a zeroed scratch buffer large enough for every
    // structure the interface passes and random index, value and option.
    void otherOpcode() {
        const int32_t opcode = reader_.between(0, 80);
        if (opcode == vst2::effClose || opcode == vst2::effProcessEvents) return;
        alignas(16) char scratch[1024] = {};
        const int32_t index = reader_.between(-4, 64);
        intptr_t value = static_cast<intptr_t>(static_cast<int32_t>(reader_.word()));
        // A chunk's size must describe the buffer it comes with.
        if (opcode == vst2::effSetChunk) value = reader_.between(0, sizeof scratch);
        // Processing switched on and off is the host's to pair; keep it on.
        if (opcode == vst2::effMainsChanged) value = 1;
        session_.dispatch(opcode, index, value, reader_.byte() % 4 ? scratch : nullptr,
                          reader_.awkwardFloat());
    }

    void sendMidi() {
        vst2::VstMidiEvent midi[8] = {};
        EventList list = {};
        list.numEvents = reader_.between(0, 8);
        for (int32_t i = 0; i < list.numEvents; ++i) {
            midi[i].type = vst2::kVstMidiType;
            midi[i].byteSize = sizeof(vst2::VstMidiEvent);
            midi[i].deltaFrames = reader_.between(-10, 2000);
            for (int b = 0; b < 3; ++b) midi[i].midiData[b] = static_cast<char>(reader_.byte());
            list.events[i] = reinterpret_cast<vst2::VstEvent*>(&midi[i]);
        }
        session_.dispatch(vst2::effProcessEvents, 0, 0, &list);
    }

    void processBlock(bool awkward, int32_t frames) {
        float* left = input_.data();
        float* right = input_.data() + frames;
        for (int32_t i = 0; i < frames; ++i) {
            phase_ += 0.031f;
            if (phase_ > 6.2831853f) phase_ -= 6.2831853f;
            left[i] = 0.8f * std::sin(phase_);
            right[i] = 0.6f * std::sin(1.7f * phase_);
        }
        if (awkward && frames > 0) {
            const int32_t count = reader_.between(1, 8);
            for (int32_t k = 0; k < count; ++k) {
                float* channel = reader_.byte() % 2 ? left : right;
                channel[reader_.between(0, frames - 1)] = reader_.awkwardFloat();
            }
        }
        session_.process(input_.data(), output_.data(), frames);
        // A sample beyond the ordinary may spoil the rest of its block: the
        // plug-in resets a poisoned core at the end of the block. Recovery
        // is counted from the next block on.
        bool spoiled = false;
        for (int32_t i = 0; i < frames; ++i) {
            if (!(std::fabs(left[i]) <= kOrdinaryInput && std::fabs(right[i]) <= kOrdinaryInput)) {
                spoiled = true;
            }
            if (spoiled) continue;
            ++ordinaryFrames_;
            if (ordinaryFrames_ < kRecoveryFrames) continue;
            if (!std::isfinite(output_[static_cast<size_t>(i)]) ||
                !std::isfinite(output_[static_cast<size_t>(frames + i)])) {
                fuzzing::fuzzFail("non-finite output long after ordinary input resumed");
            }
        }
        if (spoiled) ordinaryFrames_ = 0;
    }

    ByteReader& reader_;
    FuzzSession session_;
    std::vector<float> input_;
    std::vector<float> output_;
    std::vector<uint8_t> saved_;
    float phase_ = 0.0f;
    int64_t ordinaryFrames_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader reader(data, size);
    HostModel host(reader);
    host.run();
    return 0;
}
