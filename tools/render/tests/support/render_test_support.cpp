/*
 * Runs the renderer as a separate process and gives tests what they need to judge it: scratch
 * folders, captured output, audio and byte files, a repeatable signal and a reference render. A
 * typical test writes a signal into a TempDir, calls runRenderer there, reads the result back and
 * compares it through firstDifference with another render or with referenceRender. File readers
 * signal failure through an empty result instead of an exception, while a scratch folder or
 * plug-in that cannot be set up throws std::runtime_error.
 */
#include "support/render_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rendertest {

namespace {

// Deletes depth first, because rmdir removes empty folders only. lstat does not follow symbolic
// links, so a link is unlinked itself and its target is left alone. A path that does not exist is
// ignored.
void removeTree(const std::string& path) {
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A file that cannot be opened yields an empty string, which runRenderer relies on when stdout
// went elsewhere.
std::string readText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarncomp-render-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated copy
    // of the pattern. The folder's final name is read back from that buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    removeTree(path_);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns entries in no defined order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::string describe(const std::vector<std::string>& args, const RunResult& run) {
    std::string text;
    for (const std::string& arg : args)
        text += (arg.size() > 80 ? arg.substr(0, 80) + "..." : arg) + " ";
    return text + "\nexit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out +
           "\nstderr:\n" + run.err;
}

// Forks, redirects the three standard streams in the child, and executes the renderer; the parent
// waits and then reads the captured files. exitCode stays -1 if the fork or the wait fails, is 127
// if the child could not be set up, and is 128 plus the signal number if a signal ended it, such
// as 139 for signal 11.
RunResult runRenderer(const std::vector<std::string>& args, const std::string& workingDir,
                      const std::string& stdoutFile) {
    // The captures get a folder of their own, so they do not turn up among the entries of the
    // working folder under test.
    TempDir capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");
    // Built before the fork, so the child has no memory to allocate. The pointers refer to program
    // and args, which outlive the call, and execv needs the null at the end.
    std::vector<char*> argv;
    const std::string program = TARNCOMP_RENDER_PATH;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        // The files are opened before chdir, so a relative stdoutFile is resolved against the
        // test's own folder, not workingDir. That file is opened without O_CREAT and must already
        // exist, or the child ends with 127.
        const int out = stdoutFile.empty()
                            ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                            : open(stdoutFile.c_str(), O_WRONLY | O_APPEND);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test process, which would otherwise run or be printed twice.
        if (in < 0 || out < 0 || err < 0 || chdir(workingDir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, since a successful call does not return.
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

int lineCount(const std::string& text) {
    // Counts newlines, then adds one for an unfinished last line: "a\nb" gives 2, "a\n" gives 1
    // and an empty text gives 0.
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

bool writeAudio(const std::string& path, const Audio& audio, int sndfileFormat) {
    SF_INFO info = {};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = audio.channels();
    info.format = sndfileFormat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<float> interleaved(static_cast<size_t>(audio.frames() * audio.channels()));
    for (int64_t f = 0; f < audio.frames(); ++f) {
        for (int c = 0; c < audio.channels(); ++c) {
            // libsndfile wants the channels of a frame side by side: in stereo, frame 2 of channel
            // 1 goes to index 2 * 2 + 1 = 5.
            interleaved[static_cast<size_t>(f * audio.channels() + c)] = audio.data[c][f];
        }
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), audio.frames());
    // Closing comes first in the condition, so the file is closed even after a short write. Either
    // failure makes the result false.
    return sf_close(file) == 0 && written == audio.frames();
}

Audio readAudio(const std::string& path) {
    Audio audio;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return audio;
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // The header's frame count must be met exactly; a file that ends early gives an Audio without
    // channels, as an unreadable one does.
    if (got != info.frames) return audio;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.data.assign(static_cast<size_t>(info.channels),
                      std::vector<float>(static_cast<size_t>(info.frames)));
    for (sf_count_t f = 0; f < info.frames; ++f) {
        for (int c = 0; c < info.channels; ++c) {
            audio.data[c][f] = interleaved[static_cast<size_t>(f * info.channels + c)];
        }
    }
    return audio;
}

Audio readAudioStream(const std::string& path) {
    Audio audio;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return audio;
    std::vector<float> interleaved;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    for (;;) {
        // Reads blocks of 4096 frames until none are left and ignores the frame count in the
        // header. The last block may be partly filled, so just got * channels samples are kept.
        const sf_count_t got = sf_readf_float(file, block.data(), 4096);
        if (got <= 0) break;
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(file);
    const size_t frames = interleaved.size() / static_cast<size_t>(info.channels);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.data.assign(static_cast<size_t>(info.channels), std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < info.channels; ++c) {
            audio.data[static_cast<size_t>(c)][f] = interleaved[f * info.channels + c];
        }
    }
    return audio;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; callers use this
// to test that a file is absent.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// Replaces an existing file. An empty vector leaves a file of zero bytes.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Audio makeTestSignal(double sampleRate, int channels, double seconds) {
    Audio audio;
    audio.sampleRate = sampleRate;
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    audio.data.assign(static_cast<size_t>(channels), std::vector<float>(frames));
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on every call.
    uint32_t noise = 12345u;
    const double levels[] = {0.03, 0.5, 0.9, 0.2};
    for (size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / sampleRate;
        // The level changes every 1/8 second and the pattern repeats after half a second. A signal
        // of 0.3 s gets 0.03, then 0.5 from 0.125 s and 0.9 from 0.25 s; one of 0.1 s stays at
        // 0.03.
        const double level = levels[static_cast<size_t>(t * 8.0) % 4];
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits range from 0 to 16777215, which maps to -1 up to just below 1.
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        for (int c = 0; c < channels; ++c) {
            const double tone = std::sin(2.0 * 3.141592653589793 * (220.0 + 110.0 * c) * t);
            // The channels share the noise but differ in tone, 220 Hz and 330 Hz for the first
            // two. The weights add up to 1, so no sample exceeds its level and the peak stays
            // within 0.9.
            audio.data[c][f] = static_cast<float>(level * (0.8 * tone + 0.2 * white));
        }
    }
    return audio;
}

// Needs a positive blockFrames and an input with at least one channel. The order matters: rate,
// block size and settings are in place before the chunk is taken, and the chunk is taken before
// audio can alter any state.
Reference referenceRender(const std::string& modulePath, const Audio& input, int32_t blockFrames,
                          bool removeLatency, const Setup& setup) {
    Reference reference;
    testhost::LoadError error = testhost::LoadError::None;
    std::unique_ptr<testhost::Module> module = testhost::Module::open(modulePath, error);
    if (!module) throw std::runtime_error("cannot load " + modulePath);
    std::unique_ptr<testhost::Instance> host =
        testhost::Instance::create(*module, testhost::HostScript{}, error);
    if (!host) throw std::runtime_error("cannot create an instance of " + modulePath);
    host->dispatch(vst2::effOpen);
    host->setSampleRate(static_cast<float>(input.sampleRate));
    host->setBlockSize(blockFrames);
    if (setup) setup(*host);
    if (host->effect()->flags & vst2::effFlagsProgramChunks) {
        reference.chunkBeforeAudio = host->getChunk();
    }
    host->setMains(true);

    // Read after setup has run and the plug-in is switched on, so it is the latency for these
    // settings.
    const int32_t latency = host->effect()->initialDelay;
    reference.latencyFrames = latency;
    const int64_t skip = removeLatency ? latency : 0;
    const int64_t frames = input.frames();
    // With 14400 input frames and a latency of 64, 14464 frames are processed and frames 64 to
    // 14463 of the output are kept, so the result is again as long as the input.
    const int64_t total = frames + skip;
    const int32_t inputCount = host->effect()->numInputs;
    const int32_t outputCount = host->effect()->numOutputs;

    // Zero filled, so the frames after the input and the inputs beyond the second stay silent
    // without further work.
    std::vector<std::vector<float>> in(static_cast<size_t>(inputCount),
                                       std::vector<float>(static_cast<size_t>(total), 0.0f));
    for (int32_t c = 0; c < std::min(inputCount, 2); ++c) {
        // min picks channel 0 for both inputs when the source is mono.
        const auto& source = input.data[static_cast<size_t>(std::min(c, input.channels() - 1))];
        std::copy(source.begin(), source.end(), in[static_cast<size_t>(c)].begin());
    }
    std::vector<std::vector<float>> out(static_cast<size_t>(outputCount),
                                        std::vector<float>(static_cast<size_t>(total), 0.0f));
    if (inputCount == 2 && outputCount == 2) {
        host->processStereo(in[0].data(), in[1].data(), out[0].data(), out[1].data(), total,
                            blockFrames);
    } else {
        for (int64_t position = 0; position < total; position += blockFrames) {
            // The last block takes what is left: 1000 frames in blocks of 512 are processed as 512
            // and 488.
            const auto n = static_cast<int32_t>(std::min<int64_t>(blockFrames, total - position));
            std::vector<float*> ins, outs;
            for (auto& channel : in) ins.push_back(channel.data() + position);
            for (auto& channel : out) outs.push_back(channel.data() + position);
            host->process(ins.data(), outs.data(), n);
        }
    }
    reference.automation = host->automation();
    reference.output.sampleRate = input.sampleRate;
    for (auto& channel : out) {
        reference.output.data.emplace_back(channel.begin() + skip, channel.begin() + skip + frames);
    }
    // Switches the plug-in off before it is destroyed, and destroys the instance while its module
    // is still loaded.
    host->setMains(false);
    host.reset();
    return reference;
}

// The result is a frame index, whichever channel differs. Two signals without channels or frames
// count as equal and give -1.
int64_t firstDifference(const Audio& actual, const Audio& expected, float tolerance) {
    if (actual.channels() != expected.channels() || actual.frames() != expected.frames()) return 0;
    for (int64_t f = 0; f < actual.frames(); ++f) {
        for (int c = 0; c < actual.channels(); ++c) {
            const float a = actual.data[c][f];
            const float e = expected.data[c][f];
            // Written as a negated <= so that a NaN on either side counts as a difference. The
            // second test lets equal infinities pass, since their difference is NaN.
            if (!(std::fabs(a - e) <= tolerance) && !(a == e)) return f;
        }
    }
    return -1;
}

}  // namespace rendertest
