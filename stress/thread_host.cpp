// Three threads driving one instance the way hosts do, for a given time:
//   audio:   blocks of audio, with automation through setParameter between
//            them, and the meter reports the plug-in sends back;
//   UI:      storms of parameter sets and gets, display texts, text entry,
//            program changes, chunk saves and loads;
//   control: processing off, a new sample rate and block size, processing
//            on, at random moments.
// The control thread's changes happen while no block is processed, as the
// host rules require: it asks the audio thread to pause at its next block
// boundary and waits until it has. Everything else runs concurrently.
// Built with ThreadSanitizer (scripts/thread-test.sh), any data race it
// reports ends the run; without it the program still checks the output.
//   tarncomp_threads [SECONDS] [SEED]
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compressor/plugin_tarncomp.h"
#include "framework/plugin.h"
#include "vst2/effect_binding.h"
#include "vst2/vst2_abi.h"

namespace {

// Room for one channel in the audio thread's buffers. No entry of kBlocks may exceed it; the
// largest, 2048, just fits.
constexpr int32_t kMaxBlock = 2048;
constexpr int32_t kGrMeter = 9;

// Atomic because several threads call into the effect, and the callback counts on whichever of
// them it is called from.
std::atomic<int64_t> gMeterReports{0};
std::atomic<bool> gFailed{false};

// Only records the failure: the calling thread carries on, and main, which polls gFailed, winds
// all three threads down.
void fail(const char* what) {
    std::fprintf(stderr, "threads: %s\n", what);
    gFailed.store(true);
}

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    if (opcode == vst2::audioMasterAutomate && index == kGrMeter) {
        // The negated range test also catches NaN, for which both comparisons are false.
        if (!(opt >= 0.0f && opt <= 1.0f)) fail("a meter report outside 0..1");
        // Relaxed is enough for a plain total; main prints it after joining the threads.
        gMeterReports.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

intptr_t dispatch(vst2::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// The host's side of "no processing while the settings change".
class ProcessingGate {
public:
    // Audio thread, at each block boundary: waits while paused; returns the
    // block size the host uses now, or 0 when the run is over.
    int32_t enterBlock() {
        // Setting paused_ under the lock tells pause() that no block is running. The wait releases
        // the mutex, so the control thread can get in, and ends on resume() or stop().
        std::unique_lock<std::mutex> lock(mutex_);
        if (pauseWanted_) {
            paused_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !pauseWanted_ || stop_; });
            paused_ = false;
        }
        // The size is read after the wait, under the same lock, so the first block after a pause
        // already uses the size given to resume(). stop_ wins over a pending size.
        return stop_ ? 0 : blockSize_;
    }

    // Control thread: returns once the audio thread is between blocks.
    void pause() {
        // If a second pause() comes before the audio thread has woken from the last resume(),
        // paused_ is still true and this returns at once. That holds, because pauseWanted_ is true
        // again and the audio thread goes on waiting.
        std::unique_lock<std::mutex> lock(mutex_);
        pauseWanted_ = true;
        changed_.wait(lock, [&] { return paused_ || stop_; });
    }

    void resume(int32_t blockSize) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Size and flag change under one lock, so the audio thread can't leave its wait with the
        // old size.
        blockSize_ = blockSize;
        pauseWanted_ = false;
        changed_.notify_all();
    }

    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ends both waits for good. As pause() then returns without the audio thread having
        // stopped, the control thread must be finished before this is called.
        stop_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pauseWanted_ = false;
    bool paused_ = false;
    bool stop_ = false;
    // Must match the effSetBlockSize that main sends before the threads start, as the first blocks
    // run without any resume().
    int32_t blockSize_ = 512;
};

void audioThread(vst2::AEffect* effect, ProcessingGate& gate, uint32_t seed, int64_t& blocks) {
    std::mt19937 random(seed);
    // Both channels share one vector: left from 0, right from kMaxBlock, whatever the current
    // block size. With 64 frames, right still starts at 2048.
    std::vector<float> in(2 * kMaxBlock), out(2 * kMaxBlock);
    float phase = 0.0f;
    for (;;) {
        const int32_t frames = gate.enterBlock();
        if (frames == 0) break;
        // These sets run on the audio thread while the UI thread may be setting the same
        // parameters. The meter is left out here, being the plug-in's own output.
        for (int k = 0; k < 3; ++k) {
            const int32_t index = static_cast<int32_t>(random() % 12);
            if (index != kGrMeter) {
                effect->setParameter(effect, index,
                                     std::uniform_real_distribution<float>()(random));
            }
        }
        for (int32_t i = 0; i < frames; ++i) {
            phase = std::fmod(phase + 0.043f, 6.2831853f);
            in[static_cast<size_t>(i)] = 0.9f * std::sin(phase);
            in[static_cast<size_t>(kMaxBlock + i)] = 0.7f * std::sin(2.3f * phase);
        }
        float* inputs[2] = {in.data(), in.data() + kMaxBlock};
        float* outputs[2] = {out.data(), out.data() + kMaxBlock};
        effect->processReplacing(effect, inputs, outputs, frames);
        for (int32_t i = 0; i < frames; ++i) {
            const float l = out[static_cast<size_t>(i)];
            const float r = out[static_cast<size_t>(kMaxBlock + i)];
            // NaN compares false and so fails as infinity does. One report per block is enough,
            // hence the break.
            if (!(std::fabs(l) < 1000.0f && std::fabs(r) < 1000.0f)) {
                fail("non-finite or unbounded output");
                break;
            }
        }
        // A plain integer, as only this thread touches it until main has joined it; calls and
        // changes work the same way.
        ++blocks;
    }
}

void uiThread(vst2::AEffect* effect, const std::atomic<bool>& stop, uint32_t seed, int64_t& calls) {
    std::mt19937 random(seed);
    std::vector<uint8_t> chunk;
    char text[64];
    // The flag carries no other data with it, so a relaxed load will do.
    while (!stop.load(std::memory_order_relaxed)) {
        const int32_t index = static_cast<int32_t>(random() % 12);
        // Of eight equally likely draws, two set a parameter and each other request gets one: 7
        // falls to the default, which loads the last saved chunk.
        switch (random() % 8) {
            case 0:
            case 1:
                effect->setParameter(effect, index,
                                     std::uniform_real_distribution<float>()(random));
                break;
            case 2: {
                const float value = effect->getParameter(effect, index);
                if (!(value >= 0.0f && value <= 1.0f)) fail("a parameter outside 0..1");
                break;
            }
            case 3:
                dispatch(effect, vst2::effGetParamDisplay, index, 0, text);
                dispatch(effect, vst2::effGetParamLabel, index, 0, text);
                break;
            case 4:
                // The text shown must be accepted as typed input. Another thread may change the
                // parameter between the two calls, so only acceptance is checked, not the
                // resulting value.
                dispatch(effect, vst2::effGetParamDisplay, index, 0, text);
                if (dispatch(effect, vst2::effString2Parameter, index, 0, text) != 1) {
                    fail("a displayed text was refused");
                }
                break;
            case 5:
                dispatch(effect, vst2::effSetProgram, 0, static_cast<intptr_t>(random() % 7));
                break;
            case 6: {
                void* data = nullptr;
                const intptr_t size = dispatch(effect, vst2::effGetChunk, 0, 0, &data);
                if (size <= 0) fail("no state chunk");
                const auto* bytes = static_cast<const uint8_t*>(data);
                // Copied so that a later pass can load it, after any number of other requests have
                // changed the state.
                chunk.assign(bytes, bytes + size);
                break;
            }
            default:
                // Until the first save there is nothing to load; such a pass does nothing but
                // still counts as a call.
                if (!chunk.empty() &&
                    dispatch(effect, vst2::effSetChunk, 0, static_cast<intptr_t>(chunk.size()),
                             chunk.data()) != 1) {
                    fail("a saved chunk was refused");
                }
                break;
        }
        ++calls;
        if (calls % 64 == 0) std::this_thread::yield();
    }
}

void controlThread(vst2::AEffect* effect, ProcessingGate& gate, const std::atomic<bool>& stop,
                   uint32_t seed, int64_t& changes) {
    static const float kRates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    static const int32_t kBlocks[] = {1, 31, 64, 256, 512, 1000, 2048};
    std::mt19937 random(seed);
    while (!stop.load(std::memory_order_relaxed)) {
        // Between 5 and 44 ms, so that changes fall at varying points of the audio and UI work.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
        const int32_t blockSize = kBlocks[random() % 7];
        // From here to resume() no block is processed, while the UI thread keeps sending requests.
        // Processing goes off before the rate and size change and on again before the gate opens.
        gate.pause();
        dispatch(effect, vst2::effMainsChanged, 0, 0);
        dispatch(effect, vst2::effSetSampleRate, 0, 0, nullptr, kRates[random() % 6]);
        dispatch(effect, vst2::effSetBlockSize, 0, blockSize);
        dispatch(effect, vst2::effMainsChanged, 0, 1);
        gate.resume(blockSize);
        ++changes;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    // The seed fixes what each thread draws, not how the threads interleave, so a repeated run may
    // still take another course.
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                   : static_cast<uint32_t>(std::random_device()());
    std::printf("threads: %.0f s, seed %u\n", seconds, seed);

    vst2::AEffect* effect = zor::createEffect(&hostCallback, &tarn::createTarnComp);
    if (effect == nullptr) {
        std::fprintf(stderr, "threads: the plug-in was not created\n");
        return 1;
    }
    // The effect is opened, set up and switched on before any thread exists, so the first block
    // finds it ready.
    dispatch(effect, vst2::effOpen);
    dispatch(effect, vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effect, vst2::effSetBlockSize, 0, 512);
    dispatch(effect, vst2::effMainsChanged, 0, 1);

    ProcessingGate gate;
    std::atomic<bool> stop{false};
    int64_t blocks = 0, calls = 0, changes = 0;
    // Each thread gets a seed of its own, or all three would draw the same sequence. The gate,
    // flag and counters are passed by reference and outlive the threads, which are joined below.
    std::thread audio(audioThread, effect, std::ref(gate), seed, std::ref(blocks));
    std::thread ui(uiThread, effect, std::cref(stop), seed + 1, std::ref(calls));
    std::thread control(controlThread, effect, std::ref(gate), std::cref(stop), seed + 2,
                        std::ref(changes));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Wakes every 50 ms, so a failure ends the run early instead of after the full time.
    while (std::chrono::steady_clock::now() < end && !gFailed.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop.store(true);
    // The control thread goes first, while the audio thread still runs, because its last pause()
    // needs a block boundary to return. Stopping the gate earlier would let settings change in the
    // middle of a block.
    control.join();
    ui.join();
    gate.stop();
    audio.join();

    // All threads are joined, so nothing else calls the effect while it is switched off and
    // closed.
    dispatch(effect, vst2::effMainsChanged, 0, 0);
    dispatch(effect, vst2::effClose);
    std::printf(
        "threads: %lld blocks, %lld UI requests, %lld setting changes, %lld meter reports\n",
        static_cast<long long>(blocks), static_cast<long long>(calls),
        static_cast<long long>(changes), static_cast<long long>(gMeterReports.load()));
    // Guards against a run that passes only because a thread did no work.
    if (blocks == 0 || calls == 0 || changes == 0) fail("a thread never ran");
    if (gFailed.load()) return 1;
    std::printf("threads: ok\n");
    return 0;
}
