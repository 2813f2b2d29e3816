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
#include <memory>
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
    // Streams to `descriptor` (a pipe, a terminal or a file), called `name`
    // in messages. The stream never goes back: libsndfile learns that it
    // cannot seek, so use a format that needs no header rewrite (FLAC).
    AudioFileWriter(int descriptor, std::string name, OutputFormat format, int32_t channels,
                    double sampleRate);
    ~AudioFileWriter() override;

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* interleaved, int64_t frames) override;
    // Finishes the file (headers, FLAC frames); throws RenderError.
    void close();

private:
    void open(int descriptor, OutputFormat format, int32_t channels, double sampleRate);
    void setOptions(OutputFormat format);

    struct Stream;
    SNDFILE* file_ = nullptr;
    std::string targetPath_;
    std::unique_ptr<Stream> stream_;
};

}  // namespace render
