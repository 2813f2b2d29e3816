// Where the renderer's input frames come from: an audio file read with
// libsndfile (WAV, FLAC, AIFF and whatever else it reads; mono or stereo,
// any sample rate) or frames held in memory (the built-in demo).
//
// Frames are interleaved 32-bit floats, full scale ±1. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int32_t channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual int64_t frames() const = 0;
    // What to call the source in messages and the plot: a file name or "built-in demo".
    virtual std::string label() const = 0;
    // Reads the next frames into `interleaved` (room for frames × channels).
    // Returns the number read; fewer than asked only at the end, which for a
    // damaged file may come before frames() (see damage()).
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
    // Empty, or, once a read came up short of frames(), what was wrong.
    virtual std::string damage() const { return ""; }
};

// Opens an audio file. Throws RenderError with a one-line reason when the
// file is missing, unreadable, not audio, or has more than two channels.
// frames() of a file whose header promises more data than it holds is the
// promised number; reading then stops where the data ends.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path);

// The frames a header promised, as libsndfile's log of opening the file
// tells it when the data turned out shorter (it then reports only what is
// there): the data chunk's claimed size over the bytes per frame, or the
// frame count of an AIFF 'COMM' chunk. Nothing when the log tells nothing.
std::optional<int64_t> promisedFrames(const std::string& openingLog, int64_t bytesPerFrame);

// Interleaved frames held in memory.
class MemorySource : public AudioSource {
public:
    MemorySource(std::vector<float> interleaved, int32_t channels, double sampleRate,
                 std::string label);
    int32_t channels() const override { return channels_; }
    double sampleRate() const override { return sampleRate_; }
    int64_t frames() const override { return frames_; }
    std::string label() const override { return label_; }
    int64_t read(float* interleaved, int64_t frames) override;

private:
    std::vector<float> samples_;
    int32_t channels_;
    double sampleRate_;
    int64_t frames_;
    int64_t position_ = 0;
    std::string label_;
};

}  // namespace render
