// What the renderer knows about TarnComp beyond what VST 2 tells any host.
//
// Every other plug-in is driven through the generic host calls alone. For
// TarnComp (recognised by its unique id and its parameter names, so that an
// unrelated module with the same id gets nothing of this) the renderer also
// knows:
//   - the state identifiers of its parameters ("schpf" for SC HPF), which
//     --set and --set-normalized accept as names;
//   - that it reports its gain reduction by automating its "GR Meter"
//     parameter, whose normalised value spans 0 to meterRangeDb dB;
//   - the sample rates it works at: outside them it runs at the nearest
//     one it supports, which a user rendering such a file should be told.
// The unique id, the identifiers, the meter's index and range and the rate
// limits come from the compressor's own sources (its parameter table and
// plugin_tarncomp.h), so they cannot drift from the module built with them.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {
class Instance;
}

namespace render {

struct TarnCompProfile {
    std::vector<std::string> parameterIds;  // in parameter index order
    int32_t meterParameter = 0;
    float meterRangeDb = 0.0f;
    double minSampleRate = 0.0;
    double maxSampleRate = 0.0;
};

// The profile when the instance is TarnComp, else nothing.
std::optional<TarnCompProfile> tarnCompProfile(testhost::Instance& instance);

}  // namespace render
