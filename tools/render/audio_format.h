// Output file formats of the renderer and how they are chosen.
//
// A format is picked by --format, else by the output file's extension
// (.wav gives 32-bit float WAV, .flac 24-bit FLAC, .aif/.aiff 24-bit AIFF).
// The sample rate always stays the input's.
#pragma once

#include <optional>
#include <string>

namespace render {

enum class OutputFormat {
    Wav16,
    Wav24,
    Wav32Float,
    Flac24,
    Aiff24,
};

constexpr OutputFormat kDefaultOutputFormat = OutputFormat::Wav32Float;

// The names accepted by --format: wav16, wav24, wav32f, flac, aiff.
std::optional<OutputFormat> formatFromName(const std::string& name);
const char* formatName(OutputFormat format);
// "wav16|wav24|wav32f|flac|aiff", for the help text and error messages.
std::string formatNameList();

// The format an extension stands for (case-insensitive); nothing for
// extensions the renderer does not write.
std::optional<OutputFormat> formatFromExtension(const std::string& path);
// Whether a file of this format may carry the path's extension: any .wav
// for the WAV formats, and so on. Paths with an unknown extension pass.
bool extensionFits(const std::string& path, OutputFormat format);
// ".wav", ".flac" or ".aiff".
const char* defaultExtension(OutputFormat format);

// The libsndfile SF_FORMAT_* value (major type | subtype).
int sndfileFormat(OutputFormat format);
// Integer formats clip samples beyond full scale; float WAV keeps them.
bool clipsAtFullScale(OutputFormat format);
// "32-bit float WAV", "24-bit FLAC", ...
const char* describeFormat(OutputFormat format);

}  // namespace render
