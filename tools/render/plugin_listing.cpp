/*
 * Builds the text listing of a plug-in by asking its host instance for each fact and appending
 * formatted rows to one string. The parameter table takes two passes, the first collecting texts
 * and column widths and the second printing, because a width is known only after the longest entry
 * has been seen. Every row goes through the same line buffer, so it must be appended before the
 * next one is formatted.
 */
#include "tools/render/plugin_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/render/fx_preset_file.h"
#include "tools/render/plugin_session.h"

namespace render {

namespace {

// The capability texts of VST 2.4 that a plug-in is asked about.
constexpr const char* kCapabilities[] = {
    "sendVstEvents",      "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
    "receiveVstTimeInfo", "offline",          "midiProgramNames", "bypass",
};

// The answer has three states: positive is yes, negative is no, and zero means that the plug-in
// does not know the question.
const char* canDoText(intptr_t answer) {
    if (answer > 0) return "yes";
    if (answer < 0) return "no";
    return "don't know";
}

}  // namespace

std::string formatListing(PluginSession& plugin) {
    testhost::Instance& host = plugin.host();
    const vst2::AEffect& effect = *host.effect();
    char line[512];
    std::string out;

    const std::string vendor = host.vendorString();
    // An empty vendor also drops the " by ", so the line then reads as the name followed by the
    // version.
    std::snprintf(line, sizeof(line), "%s%s%s, version %ld\n", plugin.displayName().c_str(),
                  vendor.empty() ? "" : " by ", vendor.c_str(),
                  static_cast<long>(host.dispatch(vst2::effGetVendorVersion)));
    out += line;
    std::snprintf(line, sizeof(line), "  %-10s %s (entry point %s)\n", "module",
                  plugin.modulePath().c_str(), plugin.entryName().c_str());
    out += line;
    std::snprintf(line, sizeof(line), "  %-10s %s\n", "unique id",
                  uniqueIdText(effect.uniqueID).c_str());
    out += line;
    std::snprintf(line, sizeof(line), "  %-10s %d input%s, %d output%s\n", "audio",
                  effect.numInputs, effect.numInputs == 1 ? "" : "s", effect.numOutputs,
                  effect.numOutputs == 1 ? "" : "s");
    out += line;
    std::snprintf(line, sizeof(line), "  %-10s %d samples\n", "latency", effect.initialDelay);
    out += line;
    std::snprintf(line, sizeof(line), "  %-10s %s\n", "state",
                  plugin.hasStateChunks() ? "chunk (--save-state, --load-state)"
                                          : "parameters only (no chunk)");
    out += line;
    // This reads a flag of the effect; no editor is opened to find out.
    std::snprintf(line, sizeof(line), "  %-10s %s\n", "editor",
                  (effect.flags & vst2::effFlagsHasEditor) ? "own window" : "none (generic)");
    out += line;

    const int32_t parameterCount = plugin.numParameters();
    const std::vector<std::string>& ids = plugin.parameterIds();
    std::vector<std::string> names, texts, units;
    // The starting widths are the lengths of the headings "name", "id", "value" and "unit", so a
    // column is at least as wide as its title. If the longest name has 9 bytes, "Mix" is padded
    // with 6 spaces.
    size_t nameWidth = 4, idWidth = 2, textWidth = 5, unitWidth = 4;
    for (int32_t i = 0; i < parameterCount; ++i) {
        // The three texts are kept for the second pass, so the plug-in is asked for them once and
        // the widths are measured on the very strings that get printed.
        names.push_back(host.parameterName(i));
        texts.push_back(host.parameterDisplay(i));
        units.push_back(host.parameterLabel(i));
        nameWidth = std::max(nameWidth, names.back().size());
        textWidth = std::max(textWidth, texts.back().size());
        unitWidth = std::max(unitWidth, units.back().size());
        if (static_cast<size_t>(i) < ids.size()) idWidth = std::max(idWidth, ids[i].size());
    }
    // Without identifiers the column vanishes: its width is 0, its text is empty and the two-space
    // gap after it is left out, in the heading and the rows alike.
    const bool showIds = !ids.empty();
    std::snprintf(line, sizeof(line), "\nParameters (%d)\n", parameterCount);
    out += line;
    if (parameterCount > 0) {
        // Each "%-*s" takes its width from an int argument placed before the text, so the casts
        // and the argument order must follow the format string. The last column needs no width
        // because nothing comes after it. The rows below use the same layout, and the two formats
        // have to change together.
        std::snprintf(line, sizeof(line), "  %3s  %-*s  %-*s%s%-*s  %-*s  %s\n", "#",
                      static_cast<int>(nameWidth), "name", showIds ? static_cast<int>(idWidth) : 0,
                      showIds ? "id" : "", showIds ? "  " : "", static_cast<int>(textWidth),
                      "value", static_cast<int>(unitWidth), "unit", "normalised");
        out += line;
    }
    for (int32_t i = 0; i < parameterCount; ++i) {
        const std::string id = showIds ? ids[static_cast<size_t>(i)] : "";
        std::snprintf(line, sizeof(line), "  %3d  %-*s  %-*s%s%-*s  %-*s  %.4f\n", i,
                      static_cast<int>(nameWidth), names[i].c_str(),
                      showIds ? static_cast<int>(idWidth) : 0, id.c_str(), showIds ? "  " : "",
                      static_cast<int>(textWidth), texts[i].c_str(), static_cast<int>(unitWidth),
                      units[i].c_str(), static_cast<double>(host.getParameter(i)));
        out += line;
    }

    const int32_t programCount = plugin.numPrograms();
    // The current program is asked for only when there are programs. The -1 equals no row number,
    // so no star is printed.
    const int32_t current = programCount > 0 ? host.program() : -1;
    std::snprintf(line, sizeof(line), "\nPrograms (%d%s)\n", programCount,
                  programCount > 0 ? ", * marks the current one" : "");
    out += line;
    for (int32_t i = 0; i < programCount; ++i) {
        // The star or a space fills one fixed position, which keeps the numbers aligned.
        std::snprintf(line, sizeof(line), "  %s%3d  %s\n", i == current ? "*" : " ", i,
                      host.programName(i).c_str());
        out += line;
    }

    out += "\nCapabilities (effCanDo)\n";
    for (const char* capability : kCapabilities) {
        std::snprintf(line, sizeof(line), "  %-20s %s\n", capability,
                      canDoText(host.canDo(capability)));
        out += line;
    }
    return out;
}

}  // namespace render
