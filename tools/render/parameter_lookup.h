// Finding a parameter or program from what a user types.
//
// A parameter can be named by its display name as the plug-in reports it
// ("SC HPF"), by its state identifier where the renderer knows them
// ("schpf", see tarncomp_profile.h) or by its index. Names are tried exactly
// first, then ignoring case, then ignoring case, spaces and punctuation;
// the first step with exactly one match wins, and a step with several
// different matches is ambiguous. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct NameLookup {
    int32_t index = -1;              // the match, or -1
    std::vector<int32_t> ambiguous;  // several matches at the deciding step
};

// names[i] and ids[i] belong to entry i; ids may be empty or shorter.
// With acceptIndex, a key of digits only that names no entry is taken as
// an index when it is in range.
NameLookup lookupName(const std::string& key, const std::vector<std::string>& names,
                      const std::vector<std::string>& ids, bool acceptIndex);

// The key folded for the loosest comparison: lower case, letters and digits only.
std::string foldName(const std::string& text);

}  // namespace render
