/*
 * Resolves a typed key against two parallel lists by running one comparison loop at rising levels
 * of tolerance and stopping at the first level that finds a match. One hit gives its index,
 * several give the ambiguous list, and a key without a hit may still be read as a number.
 */
#include "tools/render/parameter_lookup.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace render {

namespace {

std::string lower(const std::string& text) {
    std::string out = text;
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string foldName(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

NameLookup lookupName(const std::string& key, const std::vector<std::string>& names,
                      const std::vector<std::string>& ids, bool acceptIndex) {
    using Transform = std::function<std::string(const std::string&)>;
    const Transform exact = [](const std::string& s) { return s; };
    const Transform caseless = lower;
    const Transform folded = foldName;
    // Names before identifiers at the exact step: a plug-in's own name for a
    // parameter is what its user sees first.
    struct Step {
        Transform transform;
        bool names;
        bool ids;
    };
    const Step steps[] = {
        {exact, true, false},
        {exact, false, true},
        {caseless, true, true},
        {folded, true, true},
    };
    NameLookup result;
    for (const Step& step : steps) {
        const std::string wanted = step.transform(key);
        // A key such as "--" folds to nothing and would otherwise equal a name made of punctuation
        // alone.
        if (wanted.empty()) continue;
        std::vector<int32_t> matches;
        for (size_t i = 0; i < names.size(); ++i) {
            const bool byName = step.names && step.transform(names[i]) == wanted;
            const bool byId =
                step.ids && i < ids.size() && !ids[i].empty() && step.transform(ids[i]) == wanted;
            // An entry whose name and identifier both match goes in once, so it cannot be
            // ambiguous with itself.
            if (byName || byId) matches.push_back(static_cast<int32_t>(i));
        }
        if (matches.size() == 1) {
            result.index = matches[0];
            return result;
        }
        if (matches.size() > 1) {
            result.ambiguous = matches;
            return result;
        }
    }
    // Up to eight digits, at most 99999999, fit both long and int32_t, so std::stol cannot
    // overflow. With 12 names "007" gives 7, and "12" leaves -1.
    if (acceptIndex && allDigits(key) && key.size() < 9) {
        const long index = std::stol(key);
        if (index < static_cast<long>(names.size())) result.index = static_cast<int32_t>(index);
    }
    return result;
}

}  // namespace render
