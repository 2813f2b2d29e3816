// Where the renderer looks for TarnComp.so when no --plugin is given.
//
// In order: beside the renderer's own executable (a build or install
// folder keeps both together), the module this renderer was built with,
// then the folders Linux hosts search: $LXVST_PATH and $VST_PATH
// (colon-separated), ~/.lxvst, ~/.vst, /usr/local/lib/lxvst,
// /usr/local/lib/vst, /usr/lib/lxvst, /usr/lib/vst.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace render {

constexpr const char* kModuleFileName = "TarnComp.so";

// Every path tried, in order (existing or not).
std::vector<std::string> moduleCandidates();

// The first candidate that exists as a regular file.
std::optional<std::string> findDefaultModule();

}  // namespace render
