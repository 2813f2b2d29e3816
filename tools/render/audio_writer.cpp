#include "tools/render/audio_writer.h"

#include <unistd.h>

#include <cmath>
#include <utility>

#include "tools/render/pending_file.h"
#include "tools/render/render_error.h"

namespace render {

namespace {

SF_INFO sndfileInfo(OutputFormat format, int32_t channels, double sampleRate) {
    SF_INFO info = {};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = channels;
    info.format = sndfileFormat(format);
    return info;
}

void checkFormat(const std::string& name, OutputFormat format, int32_t channels,
                 double sampleRate) {
    SF_INFO info = sndfileInfo(format, channels, sampleRate);
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write " + quoted(name) + " as " + describeFormat(format) +
                          " at " + std::to_string(info.samplerate) + " Hz with " +
                          std::to_string(channels) + " channels");
    }
}

}  // namespace

AudioFileWriter::AudioFileWriter(PendingFile& file, OutputFormat format, int32_t channels,
                                 double sampleRate)
    : targetPath_(file.targetPath()) {
    checkFormat(targetPath_, format, channels, sampleRate);
    open(file.takeDescriptor(), true, format, channels, sampleRate);
}

AudioFileWriter::AudioFileWriter(int descriptor, std::string name, OutputFormat format,
                                 int32_t channels, double sampleRate)
    : targetPath_(std::move(name)) {
    checkFormat(targetPath_, format, channels, sampleRate);
    open(descriptor, false, format, channels, sampleRate);
}

void AudioFileWriter::open(int descriptor, bool closeDescriptor, OutputFormat format,
                           int32_t channels, double sampleRate) {
    SF_INFO info = sndfileInfo(format, channels, sampleRate);
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, closeDescriptor ? SF_TRUE : SF_FALSE);
    if (file_ == nullptr) {
        if (closeDescriptor) ::close(descriptor);
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_strerror(nullptr));
    }
    if (clipsAtFullScale(format)) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float files carries the time of writing; without it
    // the same render gives the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioFileWriter::~AudioFileWriter() {
    if (file_ != nullptr) sf_close(file_);
}

void AudioFileWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    if (file_ == nullptr) throw RenderError("internal error: " + quoted(targetPath_) + " is closed");
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    if (written != frames) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_strerror(file_));
    }
}

void AudioFileWriter::close() {
    if (file_ == nullptr) return;
    sf_write_sync(file_);
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_error_number(result));
    }
}

}  // namespace render
