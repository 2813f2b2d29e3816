// The command line of tarncomp-render, parsed into plain values.
//
// Parsing checks only the form of each option (numbers are numbers,
// NAME=VALUE has its '=', formats exist); whether a parameter or program
// exists is for the plug-in to say later. Settings keep the order in which
// they were given, because that is the order they are applied in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_format.h"

namespace render {

// One --program, --set, --set-normalized, --load-state or --load-preset, in
// command-line order.
struct SettingStep {
    enum class Kind { Program, Text, Normalized, LoadState, LoadPreset };
    Kind kind;
    std::string key;    // program name or index, parameter key, or state or preset file
    std::string value;  // the text or number after '=' (empty otherwise)
};

struct RenderOptions {
    std::optional<std::string> pluginPath;
    std::vector<SettingStep> settings;
    int32_t blockFrames = 512;
    std::optional<OutputFormat> format;
    bool list = false;
    std::optional<std::string> saveStatePath;
    std::optional<std::string> savePresetPath;
    bool keepLatency = false;
    std::optional<std::string> plotPath;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> inputPath;
    std::optional<std::string> outputPath;  // "-" for standard output
};

// OUT that stands for standard output.
constexpr const char* kStandardOutput = "-";

constexpr int32_t kMaxBlockFrames = 65536;

// Throws UsageError for a malformed command line.
RenderOptions parseOptions(int argc, char** argv);

// The text --help prints.
std::string usageText();

}  // namespace render
