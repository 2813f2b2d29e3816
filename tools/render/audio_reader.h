// Where the renderer's input frames come from: an audio file read with
// libsndfile (WAV, FLAC, AIFF and whatever else it reads; mono or stereo,
// any sample rate) or frames held in memory (the built-in demo).
//
// Frames are interleaved 32-bit floats, full scale ±1. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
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
    // Returns the number read; fewer than asked only at the end. Throws
    // RenderError when the file cannot be read.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

// Opens an audio file. Throws RenderError with a one-line reason when the
// file is missing, unreadable, not audio, or has more than two channels.
std::unique_ptr<AudioSource> openAudioFile(const std::string& path);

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
