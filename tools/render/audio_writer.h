// Where the renderer's output frames go.
//
// AudioSink is what the render loop writes to; AudioFileWriter writes an
// audio file with libsndfile into a PendingFile, so the file only appears
// under its name once commit() of that PendingFile has run, or streams it
// to an open descriptor such as standard output (which it leaves open). Integer
// formats clip at full scale (libsndfile's clipping, not wrap-around).
// Main thread only.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "tools/render/audio_format.h"

namespace render {

class PendingFile;

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Writes interleaved frames; throws RenderError on failure.
    virtual void write(const float* interleaved, int64_t frames) = 0;
};

class AudioFileWriter : public AudioSink {
public:
    // Opens the pending file's temporary file for writing. Throws RenderError.
    AudioFileWriter(PendingFile& file, OutputFormat format, int32_t channels, double sampleRate);
    // Streams to `descriptor`, called `name` in messages; throws RenderError
    // when the format cannot be written there (most cannot go to a pipe).
    AudioFileWriter(int descriptor, std::string name, OutputFormat format, int32_t channels,
                    double sampleRate);
    ~AudioFileWriter() override;

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int64_t frames) override;
    // Finishes the file (headers, FLAC frames); throws RenderError.
    void close();

private:
    void open(int descriptor, bool closeDescriptor, OutputFormat format, int32_t channels,
              double sampleRate);

    SNDFILE* file_ = nullptr;
    std::string targetPath_;
};

}  // namespace render
