/*
 * Writes interleaved float frames through libsndfile, either into the descriptor of a PendingFile
 * or onto a descriptor that is only ever written forwards. Both constructors check the format,
 * open the handle and set its options; from then on write() and close() treat the two alike.
 * Failures throw RenderError. Callers need close() to learn whether finishing the file worked,
 * because the destructor discards that result.
 */
#include "tools/render/audio_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/render/pending_file.h"
#include "tools/render/render_error.h"

namespace render {

namespace {

SF_INFO sndfileInfo(OutputFormat format, int32_t channels, double sampleRate) {
    SF_INFO info = {};
    // libsndfile takes whole rates, so a fractional one is rounded to the nearest: 44099.6 becomes
    // 44100.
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
    // Runs before takeDescriptor(), so a refused format throws while the descriptor is still
    // untaken.
    checkFormat(targetPath_, format, channels, sampleRate);
    open(file.takeDescriptor(), format, channels, sampleRate);
}

// A forward-only stream for libsndfile's virtual I/O. A seek anywhere but
// the current position fails; FLAC then still writes the header update it
// meant for the start of the file, which must not land at the stream's end,
// so everything written after a refused seek is dropped.
struct AudioFileWriter::Stream {
    // Neither this struct nor the writer's destructor closes it.
    int descriptor;
    sf_count_t position = 0;
    bool seekRefused = false;

    // Nothing is ever rewritten, so the length and the current position are the same number.
    static sf_count_t length(void* user) { return static_cast<Stream*>(user)->position; }
    static sf_count_t tell(void* user) { return static_cast<Stream*>(user)->position; }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        Stream& stream = *static_cast<Stream*>(user);
        // SEEK_END can share the SEEK_CUR sum because the end is the current position; an offset
        // of 0 from either succeeds.
        const sf_count_t target = whence == SEEK_SET ? offset : stream.position + offset;
        if (target == stream.position) return stream.position;
        stream.seekRefused = true;
        return -1;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t write(const void* data, sf_count_t count, void* user) {
        Stream& stream = *static_cast<Stream*>(user);
        // Claims success so that libsndfile reports no error for the dropped bytes; the position
        // stays put.
        if (stream.seekRefused) return count;
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(stream.descriptor, static_cast<const char*>(data) + done,
                                      static_cast<size_t>(count - done));
            // An interrupted call is retried, and a partial write continues from where it stopped.
            // Any other failure leaves the loop, and the short count tells libsndfile about it.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        stream.position += done;
        return done;
    }
};

AudioFileWriter::AudioFileWriter(int descriptor, std::string name, OutputFormat format,
                                 int32_t channels, double sampleRate)
    : targetPath_(std::move(name)), stream_(std::make_unique<Stream>(Stream{descriptor})) {
    checkFormat(targetPath_, format, channels, sampleRate);
    SF_VIRTUAL_IO io = {&Stream::length, &Stream::seek, &Stream::read, &Stream::write,
                        &Stream::tell};
    SF_INFO info = sndfileInfo(format, channels, sampleRate);
    // libsndfile keeps the stream pointer for later callbacks, so the Stream lives on the heap and
    // must outlast file_.
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, stream_.get());
    if (file_ == nullptr) {
        throw RenderError(std::string("cannot write ") + describeFormat(format) + " to " +
                          targetPath_ + ": " + sf_strerror(nullptr));
    }
    setOptions(format);
}

void AudioFileWriter::open(int descriptor, OutputFormat format, int32_t channels,
                           double sampleRate) {
    SF_INFO info = sndfileInfo(format, channels, sampleRate);
    // SF_TRUE hands the descriptor over, so sf_close also closes it.
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        ::close(descriptor);
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_strerror(nullptr));
    }
    setOptions(format);
}

void AudioFileWriter::setOptions(OutputFormat format) {
    // Without clipping, samples beyond full scale can wrap round to the opposite sign in integer
    // formats.
    if (clipsAtFullScale(format)) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float files carries the time of writing; without it
    // the same render gives the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioFileWriter::~AudioFileWriter() {
    // Runs before the members are destroyed, so stream_ still exists if closing writes its last
    // bytes.
    if (file_ != nullptr) sf_close(file_);
}

void AudioFileWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    if (file_ == nullptr)
        throw RenderError("internal error: " + quoted(targetPath_) + " is closed");
    // Counts frames, not samples, so the result compares directly with the request.
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    if (written != frames) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_strerror(file_));
    }
}

void AudioFileWriter::close() {
    if (file_ == nullptr) return;
    sf_write_sync(file_);
    const int result = sf_close(file_);
    // Cleared before the throw, so neither the destructor nor a second close() touches the freed
    // handle.
    file_ = nullptr;
    if (result != 0) {
        // The handle is gone by now, so the message comes from the result code.
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + sf_error_number(result));
    }
}

}  // namespace render
