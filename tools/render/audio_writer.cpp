#include "tools/render/audio_writer.h"

#include <unistd.h>

#include <cmath>

#include "tools/render/pending_file.h"
#include "tools/render/render_error.h"

namespace render {

AudioFileWriter::AudioFileWriter(PendingFile& file, OutputFormat format, int32_t channels,
                                 double sampleRate)
    : targetPath_(file.targetPath()), channels_(channels) {
    SF_INFO info = {};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = channels;
    info.format = sndfileFormat(format);
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write '" + targetPath_ + "' as " + describeFormat(format) +
                          " at " + std::to_string(info.samplerate) + " Hz with " +
                          std::to_string(channels) + " channels");
    }
    const int fd = file.takeDescriptor();
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        ::close(fd);
        throw RenderError("cannot write '" + targetPath_ + "': " + sf_strerror(nullptr));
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
    if (file_ == nullptr) throw RenderError("internal error: '" + targetPath_ + "' is closed");
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    if (written != frames) {
        throw RenderError("cannot write '" + targetPath_ + "': " + sf_strerror(file_));
    }
}

void AudioFileWriter::close() {
    if (file_ == nullptr) return;
    sf_write_sync(file_);
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0) {
        throw RenderError("cannot write '" + targetPath_ + "': " + sf_error_number(result));
    }
}

}  // namespace render
