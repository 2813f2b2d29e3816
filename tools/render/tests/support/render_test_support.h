// Support code of the renderer's end-to-end tests: a scratch folder, running the
// built tarncomp-render, audio files in and out (libsndfile), test signals,
// and the reference: the same processing done through the test host
// directly, which the renderer's output must match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/vst_host.h"

namespace rendertest {

// Planar audio: data[channel][frame].
struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> data;
    int format = 0;  // SF_FORMAT_* of the file it was read from
    int64_t frames() const { return data.empty() ? 0 : static_cast<int64_t>(data[0].size()); }
    int channels() const { return static_cast<int>(data.size()); }
};

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries, sorted, without "." and "..".
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The arguments of a run (long ones cut to 80 characters), its exit code and
// both streams: the message of a failed expectation about a run.
std::string describe(const std::vector<std::string>& args, const RunResult& run);

// Runs tarncomp-render with the arguments in the given working folder;
// stdin is /dev/null and stdout/stderr are files (not terminals). With
// stdoutFile, stdout is that file opened for appending (RunResult::out then
// stays empty), as a shell's ">>" would give it.
RunResult runRenderer(const std::vector<std::string>& args, const std::string& workingDir,
                      const std::string& stdoutFile = "");

// Number of lines in a text (a last line without newline counts).
int lineCount(const std::string& text);

bool writeAudio(const std::string& path, const Audio& audio, int sndfileFormat);
// Reads a whole file; an Audio without channels when it cannot be read.
Audio readAudio(const std::string& path);
// Reads a file written as a stream, whose header does not tell its length,
// to its end.
Audio readAudioStream(const std::string& path);
std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Tone bursts and noise at several levels, different in each channel, so a
// compressor has work to do and stereo modes differ. Deterministic.
Audio makeTestSignal(double sampleRate, int channels, double seconds);

// What the test host gets from the plug-in for the same input and settings.
struct Reference {
    Audio output;
    int32_t latencyFrames = 0;
    std::vector<testhost::AutomationRecord> automation;  // with the block index of each
    std::vector<uint8_t> chunkBeforeAudio;               // the state after setup, if any
};

using Setup = std::function<void(testhost::Instance&)>;

// Opens the module, gives it the sample rate and block size, runs setup
// (the settings, by parameter index), switches it on and processes the
// input (mono to both main inputs, further inputs silent) in blocks of
// blockFrames. With removeLatency it feeds `latency` frames of silence
// after the input and drops as many from the start of the output.
Reference referenceRender(const std::string& modulePath, const Audio& input, int32_t blockFrames,
                          bool removeLatency, const Setup& setup);

// Index of the first sample where two signals differ by more than
// tolerance, or -1; compares channel count and length as well (a mismatch
// there gives 0).
int64_t firstDifference(const Audio& actual, const Audio& expected, float tolerance);

}  // namespace rendertest
