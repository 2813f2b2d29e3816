// The block processor's hot loop, compiled more than once: one kernel per
// instruction-set level of the target architecture, each in a translation
// unit of its own with its own code generation flags. All kernels produce the
// same samples bit for bit; they differ only in speed. The module chooses one
// from what the processor reports (kernel_selection.cpp), where the half-band
// passes its oversampling runs are chosen too, from the same table.
//
// A kernel runs one span of frames in which the oversampling switch does not
// change phase: the heard core alone, or the heard core with the incoming
// core warming up unheard, or with the incoming core fading in. The block
// processor cuts every block at the switch's fixed frames.
#pragma once

#include <cstdint>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/latency_delay.h"

namespace tarn {

// The phases of the oversampling switch: the block processor's state
// between blocks and what each span it cuts runs.
enum class SpanPhase : int32_t {
    HeardOnly = 0,  // no switch running
    WarmUp = 1,     // the incoming core runs; its output is discarded
    Crossfade = 2,  // the incoming core is faded in
};

// The switch's lengths in host frames: the incoming core runs unheard for
// the warm-up, then is faded in linearly over the crossfade.
constexpr int32_t kWarmUpFrames = 128;
constexpr int32_t kCrossfadeFrames = 512;

// Everything one span reads and writes. The pointers stay owned by the
// plug-in; the kernel keeps the hot state in registers for the span and
// writes it back at its end.
struct FrameSpan {
    const float* inL = nullptr;
    const float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    int32_t frames = 0;

    CompressorCore* heard = nullptr;
    const BlockSettings* heardSettings = nullptr;
    float* largestGr = nullptr;  // the heard core's largest gain reduction (dB), raised only

    SpanPhase phase = SpanPhase::HeardOnly;
    CompressorCore* incoming = nullptr;  // null when phase is HeardOnly
    const BlockSettings* incomingSettings = nullptr;
    int32_t fadePosition = 0;  // Crossfade: weight numerator (of 512) of the first frame

    float* smoothed = nullptr;       // four lanes: output gain, input gain, mix, power
    const float* targets = nullptr;  // their targets
    float smoothCoeff = 0.0f;
    bool gliding = true;  // false: every lane is a fixed point of its smoothing step

    LatencyDelay* dryDelay = nullptr;  // two rings, moving together
    bool midSide = false;
};

struct SignalKernel {
    const char* name;
    void (*processSpan)(const FrameSpan& span);
};

// The kernels built for this architecture (each defined in its own unit).
#if defined(__x86_64__)
const SignalKernel& sse2Kernel();
const SignalKernel& avx2FmaKernel();
#elif defined(__aarch64__)
const SignalKernel& neonKernel();
#elif defined(__arm__)
const SignalKernel& vfpv3Kernel();
const SignalKernel& vfpv4Kernel();
#else
#error "no signal kernel for this architecture"
#endif

// Every kernel of this architecture, baseline first, whether this processor
// can run it, and the half-band passes built for the same instruction-set
// level (kernel_catalog.cpp).
struct KernelEntry {
    const SignalKernel* kernel;
    bool supported;
    HalfbandKernel halfband;
};
constexpr int32_t kMaxKernels = 2;
int32_t listKernels(KernelEntry (&entries)[kMaxKernels]);

// The kernel this module uses: the fastest the processor supports, or, in
// a module built to force one kernel, that kernel or null when the processor
// lacks what it needs. Defined in kernel_selection.cpp, the only unit that
// differs between the shipped module and the forced ones. The half-band
// passes do not follow a forced kernel: every module takes those of the
// fastest kernel the processor supports (selectedHalfbandKernel).
const SignalKernel* selectedKernel();

}  // namespace tarn
