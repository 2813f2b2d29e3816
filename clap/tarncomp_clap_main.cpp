// TarnComp.clap's one exported symbol, and what the adapter tells hosts
// about the plug-in.
#include "clap/clap_abi.h"
#include "clap/clap_adapter.h"
#include "clap/tarncomp_clap_window.h"
#include "compressor/plugin_tarncomp.h"

namespace {

const char* const kFeatures[] = {"audio-effect", "compressor", "stereo", nullptr};

}  // namespace

namespace zor {
namespace clapformat {

// Constant data only: hosts read it before calling anything. The
// identifier is stored in hosts' projects, so it never changes.
const Description clapPluginDescription = {
    {clap::kVersion, "com.korvane.tarncomp", "Tarn Comp", "Korvane", "", "", "",
     TARNCOMP_VERSION_STRING, "Stereo valve-style compressor", kFeatures},
    {clap::kVersion, "com.korvane.tarncomp.factory-programs", "Tarn Comp factory programs",
     "Korvane"},
    // After the input stops, the output decays exponentially (a time
    // constant of about 20 ms) until flush-to-zero ends it: within 2 s even
    // after input 12 dB over full scale (tests/clap/clap_tail_test.cpp).
    2.0,
    &tarn::createTarnComp,
#ifdef TARNCOMP_CLAP_WINDOW
    &tarn::clapWindowExtension,
#else
    nullptr,
#endif
};

}  // namespace clapformat
}  // namespace zor

extern "C" __attribute__((visibility("default"))) const clap::PluginEntry clap_entry = {
    clap::kVersion, &zor::clapformat::entryInit, &zor::clapformat::entryDeinit,
    &zor::clapformat::entryGetFactory};
