/*
 * Supplies interleaved float frames from a sound file or from memory. openAudioFile checks the
 * path in stages, so each kind of failure throws with its own reason, then hands the libsndfile
 * handle to a source that owns it. The library's opening log is searched for a larger length
 * claimed by the header; that length becomes frames(), and a read that falls short of it records
 * the damage. Both sources keep a position that only moves forward, so each plays through once.
 */
#include "tools/render/audio_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/render/render_error.h"

namespace render {

namespace {

// Owns the handle and closes it on destruction. The position never passes the promised length, and
// the first short read ends the source for good.
class SndfileSource : public AudioSource {
public:
    SndfileSource(SNDFILE* file, const SF_INFO& info, int64_t promised, std::string path)
        : file_(file), info_(info), promised_(promised), path_(std::move(path)) {}
    ~SndfileSource() override { sf_close(file_); }

    int32_t channels() const override { return info_.channels; }
    double sampleRate() const override { return info_.samplerate; }
    int64_t frames() const override { return promised_; }
    std::string label() const override {
        const size_t slash = path_.find_last_of('/');
        return slash == std::string::npos ? path_ : path_.substr(slash + 1);
    }

    int64_t read(float* interleaved, int64_t frames) override {
        // Limits the request to what is still promised: at frame 900 of 1000, a request for 256
        // becomes 100, so a normal end isn't taken for damage.
        const int64_t wanted = std::min(frames, promised_ - position_);
        if (wanted <= 0 || ended_) return 0;
        const sf_count_t read = sf_readf_float(file_, interleaved, wanted);
        const int64_t got = read > 0 ? read : 0;
        position_ += got;
        // With 1000 frames promised and 600 present, blocks of 256 return 256, 256 and 88; the
        // third falls short and the message says 600 of 1000.
        if (got < wanted) {
            ended_ = true;
            damage_ = "it ends after " + std::to_string(position_) + " of the " +
                      std::to_string(promised_) + " frames its header promises";
            // A file that simply stops early may leave no library error, so the reason is added
            // only when there is one.
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                damage_ += std::string(" (") + sf_strerror(file_) + ")";
            }
        }
        return got;
    }

    std::string damage() const override { return damage_; }

private:
    SNDFILE* file_;
    SF_INFO info_;
    int64_t promised_;
    std::string path_;
    int64_t position_ = 0;
    bool ended_ = false;
    std::string damage_;
};

// Bytes of one sample in the file, 0 when the encoding has no fixed size.
int64_t bytesPerSample(int format) {
    // The mask drops the container bits and leaves the encoding. A result of 0 makes the frame
    // size 0, for which promisedFrames ignores chunk sizes.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// The number after `key` in the text, when there is one.
std::optional<int64_t> numberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const char* begin = text.c_str() + at + key.size();
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    // When no digits follow the key, strtoll leaves end at begin, which tells a missing number
    // from a real 0.
    if (end == begin || value < 0) return {};
    return static_cast<int64_t>(value);
}

}  // namespace

std::optional<int64_t> promisedFrames(const std::string& openingLog, int64_t bytesPerFrame) {
    // libsndfile notes a data chunk longer than the file as
    // "data : CLAIMED (should be FOUND)", and an AIFF frame count that the
    // sound data cannot hold as "Frame count read from 'COMM' chunk (N)".
    if (std::optional<int64_t> frames = numberAfter(openingLog, "read from 'COMM' chunk (")) {
        // This count is already in frames, so it needs no division.
        return frames;
    }
    for (const char* key : {"data : ", "SSND : "}) {
        const size_t at = openingLog.find(key);
        if (at == std::string::npos || bytesPerFrame <= 0) continue;
        const size_t lineEnd = openingLog.find('\n', at);
        // Only the key's own line is examined, so a "(should be" noted for another chunk can't be
        // mistaken for this one.
        const std::string line =
            openingLog.substr(at, lineEnd == std::string::npos ? lineEnd : lineEnd - at);
        if (line.find("(should be") == std::string::npos) continue;
        // The claimed size comes first on the line: 48000 bytes at 6 bytes per frame (24-bit
        // stereo) gives 8000 frames. Division drops a partial last frame.
        if (std::optional<int64_t> bytes = numberAfter(line, key)) return *bytes / bytesPerFrame;
    }
    return {};
}

std::unique_ptr<AudioSource> openAudioFile(const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        throw RenderError("cannot open input " + quoted(path) + ": " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("cannot open input " + quoted(path) +
                          ": it is a folder, not an audio file");
    }
    // Ask the C library first: its reason (permission denied, ...) is
    // clearer than libsndfile's for files that cannot be opened at all.
    if (FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw RenderError("cannot open input " + quoted(path) + ": " + std::strerror(errno));
    }
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // There is no handle after a failed open, so the null argument asks for the library's last
        // open error.
        throw RenderError("input " + quoted(path) + " is not an audio file that can be read (" +
                          sf_strerror(nullptr) + ")");
    }
    if (info.channels < 1 || info.channels > 2) {
        const int channels = info.channels;
        // No source owns the handle yet, so each throw from here must close it first.
        sf_close(file);
        throw RenderError("input " + quoted(path) + " has " + std::to_string(channels) +
                          " channels; only mono and stereo files can be rendered");
    }
    if (info.samplerate <= 0) {
        sf_close(file);
        throw RenderError("input " + quoted(path) + " has no valid sample rate");
    }
    std::vector<char> log(16384, '\0');
    // The size passed is one less than the zero-filled buffer's, so the text stays terminated when
    // the log fills it.
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()) - 1);
    const std::optional<int64_t> promised =
        promisedFrames(log.data(), bytesPerSample(info.format) * info.channels);
    // The log can only raise the length; a smaller or absent claim leaves the library's count in
    // force.
    const int64_t frames = std::max<int64_t>(info.frames, promised.value_or(0));
    return std::make_unique<SndfileSource>(file, info, frames, path);
}

// The frame count reads samples_ after the move, which relies on samples_ being declared before
// frames_. Seven samples in stereo make 3 frames, the odd one being ignored; a channel count of
// zero or less gives 0 frames.
MemorySource::MemorySource(std::vector<float> interleaved, int32_t channels, double sampleRate,
                           std::string label)
    : samples_(std::move(interleaved)),
      channels_(channels),
      sampleRate_(sampleRate),
      frames_(channels > 0 ? static_cast<int64_t>(samples_.size()) / channels : 0),
      label_(std::move(label)) {}

int64_t MemorySource::read(float* interleaved, int64_t frames) {
    const int64_t count = std::min(frames, frames_ - position_);
    if (count <= 0) return 0;
    // Positions count frames but the vector holds samples: stereo frame 100 starts at sample 200.
    std::copy_n(samples_.data() + position_ * channels_, count * channels_, interleaved);
    position_ += count;
    return count;
}

}  // namespace render
