/*
 * Keeps everything known about an output format in one table row, so names, extensions, libsndfile
 * codes and descriptions can't drift apart. Lookups by format go through row(), lookups by name
 * scan the table. Paths are first reduced to a lower-case extension and then to the table's
 * spelling of it, which lets aliases such as .aif and .wave match.
 */
#include "tools/render/audio_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace render {

namespace {

struct FormatRow {
    OutputFormat format;
    const char* name;
    const char* extension;
    int sndfile;
    const char* description;
};

constexpr FormatRow kFormats[] = {
    {OutputFormat::Wav16, "wav16", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-bit WAV"},
    {OutputFormat::Wav24, "wav24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "24-bit WAV"},
    {OutputFormat::Wav32Float, "wav32f", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     "32-bit float WAV"},
    {OutputFormat::Flac24, "flac", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "24-bit FLAC"},
    {OutputFormat::Aiff24, "aiff", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "24-bit AIFF"},
};

const FormatRow& row(OutputFormat format) {
    for (const FormatRow& r : kFormats) {
        if (r.format == format) return r;
    }
    // The fallback is the 32-bit float WAV row, picked by position, so reordering the table
    // changes it.
    return kFormats[2];
}

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "mix.v2/take" has no extension, while
    // "mix.v2/Take.WAV" gives ".wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // Taking unsigned char matters because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The major container an extension names, as one of our extensions.
const char* containerOfExtension(const std::string& ext) {
    if (ext == ".wav" || ext == ".wave") return ".wav";
    if (ext == ".flac") return ".flac";
    if (ext == ".aif" || ext == ".aiff") return ".aiff";
    return nullptr;
}

}  // namespace

std::optional<OutputFormat> formatFromName(const std::string& name) {
    for (const FormatRow& r : kFormats) {
        if (name == r.name) return r.format;
    }
    return std::nullopt;
}

const char* formatName(OutputFormat format) {
    return row(format).name;
}

std::string formatNameList() {
    std::string list;
    for (const FormatRow& r : kFormats) {
        if (!list.empty()) list += '|';
        list += r.name;
    }
    return list;
}

std::optional<OutputFormat> formatFromExtension(const std::string& path) {
    const char* container = containerOfExtension(lowerExtension(path));
    if (container == nullptr) return std::nullopt;
    // Three rows share .wav, so the extension alone can't decide between them; float is the one
    // that doesn't clip.
    if (std::string(container) == ".wav") return OutputFormat::Wav32Float;
    if (std::string(container) == ".flac") return OutputFormat::Flac24;
    return OutputFormat::Aiff24;
}

bool extensionFits(const std::string& path, OutputFormat format) {
    const char* container = containerOfExtension(lowerExtension(path));
    // "a.aif" fits Aiff24 because both sides become ".aiff", while "a.flac" doesn't fit Wav24. The
    // std::string makes this compare text, not pointers.
    return container == nullptr || std::string(container) == row(format).extension;
}

const char* defaultExtension(OutputFormat format) {
    return row(format).extension;
}

int sndfileFormat(OutputFormat format) {
    return row(format).sndfile;
}

bool clipsAtFullScale(OutputFormat format) {
    return format != OutputFormat::Wav32Float;
}

const char* describeFormat(OutputFormat format) {
    return row(format).description;
}

}  // namespace render
