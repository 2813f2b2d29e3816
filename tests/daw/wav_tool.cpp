// wav_tool: the audio side of the DAW integration tests.
//
//   wav_tool signal OUT.wav RATE FRAMES
//       the stereo test input: a quiet then a loud tone (see below), 32-bit float
//   wav_tool channel IN.wav CHANNEL OUT.wav
//       one channel of IN as a mono 32-bit float file (a DAW's per-channel source)
//   wav_tool compare A.wav B.wav [START END]
//       exit 0 when both hold the same samples, bit for bit (only frames
//       START..END-1 when given); else the first difference, the frame of the
//       last one and the number of differing samples, exit 1
//   wav_tool rms IN.wav START END
//       RMS level in dBFS of each channel over frames START..END-1, one line
//
// Files are read and written with libsndfile, always as float. An output
// appears only when complete (written beside it, then renamed). Errors are
// one line on stderr and exit 2.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;  // interleaved
    long frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "wav_tool: %s\n", message.c_str());
    std::exit(2);
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) fail("cannot read '" + path + "': " + sf_strerror(nullptr));
    Audio audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames) fail("'" + path + "' is shorter than its header says");
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio) {
    const std::string temporary = path + ".partial";
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (file == nullptr) fail("cannot write '" + temporary + "': " + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), audio.frames());
    const int closed = sf_close(file);
    if (written != audio.frames() || closed != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        fail("cannot write '" + path + "'");
    }
}

long parseCount(const char* text, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0)
        fail(std::string("bad ") + what + " '" + text + "'");
    return value;
}

// A quarter of the frames at -30 dBFS, then the rest at -3 dBFS: 220 Hz on
// the left, 330 Hz on the right. The quiet part lies well below the
// compressor's default threshold, the loud part well above it.
int makeSignal(const std::string& out, long rate, long frames) {
    Audio audio;
    audio.channels = 2;
    audio.rate = static_cast<int>(rate);
    audio.samples.resize(static_cast<size_t>(frames) * 2);
    const double quiet = std::pow(10.0, -30.0 / 20.0) * std::sqrt(2.0);
    const double loud = std::pow(10.0, -3.0 / 20.0);
    for (long i = 0; i < frames; ++i) {
        const double amplitude = i < frames / 4 ? quiet : loud;
        const double t = static_cast<double>(i) / static_cast<double>(rate);
        audio.samples[static_cast<size_t>(2 * i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * 220.0 * t));
        audio.samples[static_cast<size_t>(2 * i + 1)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * 330.0 * t));
    }
    writeAudio(out, audio);
    return 0;
}

int extractChannel(const std::string& in, long channel, const std::string& out) {
    const Audio audio = readAudio(in);
    if (channel >= audio.channels) fail("'" + in + "' has no channel " + std::to_string(channel));
    Audio mono;
    mono.channels = 1;
    mono.rate = audio.rate;
    mono.samples.resize(static_cast<size_t>(audio.frames()));
    for (long i = 0; i < audio.frames(); ++i) {
        mono.samples[static_cast<size_t>(i)] =
            audio.samples[static_cast<size_t>(i * audio.channels + channel)];
    }
    writeAudio(out, mono);
    return 0;
}

// Frames start..end-1 of both files; end < 0 means up to the end.
int compare(const std::string& pathA, const std::string& pathB, long start, long end) {
    const Audio a = readAudio(pathA);
    const Audio b = readAudio(pathB);
    if (a.channels != b.channels || a.frames() != b.frames() || a.rate != b.rate) {
        std::printf("differ: %d ch, %ld frames, %d Hz against %d ch, %ld frames, %d Hz\n",
                    a.channels, a.frames(), a.rate, b.channels, b.frames(), b.rate);
        return 1;
    }
    if (end < 0) end = a.frames();
    if (end > a.frames() || start >= end) fail("range outside '" + pathA + "'");
    long differing = 0;
    long first = -1;
    long last = -1;
    for (auto i = static_cast<size_t>(start * a.channels);
         i < static_cast<size_t>(end * a.channels); ++i) {
        // Bit patterns, so that a signed zero or a NaN counts too.
        if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) != 0) {
            if (first < 0) first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++differing;
        }
    }
    if (differing == 0) {
        std::printf("identical: %d ch, %ld frames\n", a.channels, end - start);
        return 0;
    }
    const auto index = static_cast<size_t>(first);
    std::printf(
        "differ: %ld of %ld samples, first at frame %ld channel %ld (%.9g against %.9g), "
        "last at frame %ld\n",
        differing, (end - start) * a.channels, first / a.channels, first % a.channels,
        static_cast<double>(a.samples[index]), static_cast<double>(b.samples[index]),
        last / a.channels);
    return 1;
}

int rms(const std::string& in, long start, long end) {
    const Audio audio = readAudio(in);
    if (end > audio.frames() || start >= end) fail("range outside '" + in + "'");
    for (int c = 0; c < audio.channels; ++c) {
        double sum = 0.0;
        for (long i = start; i < end; ++i) {
            const double x = audio.samples[static_cast<size_t>(i * audio.channels + c)];
            sum += x * x;
        }
        const double level = std::sqrt(sum / static_cast<double>(end - start));
        std::printf("%s%.2f", c == 0 ? "" : " ", level > 0.0 ? 20.0 * std::log10(level) : -999.0);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "signal" && argc == 5) {
        return makeSignal(argv[2], parseCount(argv[3], "rate"), parseCount(argv[4], "frame count"));
    }
    if (command == "channel" && argc == 5) {
        return extractChannel(argv[2], parseCount(argv[3], "channel"), argv[4]);
    }
    if (command == "compare" && argc == 4) return compare(argv[2], argv[3], 0, -1);
    if (command == "compare" && argc == 6) {
        return compare(argv[2], argv[3], parseCount(argv[4], "start"), parseCount(argv[5], "end"));
    }
    if (command == "rms" && argc == 5) {
        return rms(argv[2], parseCount(argv[3], "start"), parseCount(argv[4], "end"));
    }
    std::fprintf(stderr,
                 "usage: wav_tool signal OUT RATE FRAMES | channel IN CHANNEL OUT |\n"
                 "       compare A B [START END] | rms IN START END\n");
    return 2;
}
