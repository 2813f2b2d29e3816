#include "tools/render/audio_reader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/render/render_error.h"

namespace render {

namespace {

class SndfileSource : public AudioSource {
public:
    SndfileSource(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file), info_(info), path_(std::move(path)) {}
    ~SndfileSource() override { sf_close(file_); }

    int32_t channels() const override { return info_.channels; }
    double sampleRate() const override { return info_.samplerate; }
    int64_t frames() const override { return info_.frames; }
    std::string label() const override {
        const size_t slash = path_.find_last_of('/');
        return slash == std::string::npos ? path_ : path_.substr(slash + 1);
    }

    int64_t read(float* interleaved, int64_t frames) override {
        const int64_t wanted = std::min(frames, info_.frames - position_);
        if (wanted <= 0) return 0;
        const sf_count_t got = sf_readf_float(file_, interleaved, wanted);
        if (got != wanted) {
            throw RenderError("cannot read '" + path_ + "': " + sf_strerror(file_) +
                              " (stopped after " + std::to_string(position_ + got) + " of " +
                              std::to_string(info_.frames) + " frames)");
        }
        position_ += got;
        return got;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::string path_;
    int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<AudioSource> openAudioFile(const std::string& path) {
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        throw RenderError("cannot open input '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("cannot open input '" + path + "': it is a folder, not an audio file");
    }
    // Ask the C library first: its reason (permission denied, ...) is
    // clearer than libsndfile's for files that cannot be opened at all.
    if (FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw RenderError("cannot open input '" + path + "': " + std::strerror(errno));
    }
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw RenderError("input '" + path + "' is not an audio file that can be read (" +
                          sf_strerror(nullptr) + ")");
    }
    if (info.channels < 1 || info.channels > 2) {
        const int channels = info.channels;
        sf_close(file);
        throw RenderError("input '" + path + "' has " + std::to_string(channels) +
                          " channels; only mono and stereo files can be rendered");
    }
    if (info.samplerate <= 0) {
        sf_close(file);
        throw RenderError("input '" + path + "' has no valid sample rate");
    }
    return std::make_unique<SndfileSource>(file, info, path);
}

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
    std::copy_n(samples_.data() + position_ * channels_, count * channels_, interleaved);
    position_ += count;
    return count;
}

}  // namespace render
