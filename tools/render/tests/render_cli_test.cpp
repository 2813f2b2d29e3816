// End-to-end tests of tarncomp-render: the built program runs on small
// generated files, and what it writes must match the same processing done
// through the test host directly (sample for sample where the output is
// 32-bit float).
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "support/render_test_support.h"
#include "tools/render/demo_signal.h"
#include "tools/render/gain_reduction.h"
#include "tools/render/plugin_session.h"

namespace {

using rendertest::Audio;
using rendertest::firstDifference;
using rendertest::readAudio;
using rendertest::referenceRender;
using rendertest::runRenderer;
using rendertest::RunResult;
using rendertest::TempDir;

// Both module paths are fixed when the tests are built. The latency constant has to equal what the
// delay fixture reports, because the latency test builds its expected output from it.
const std::string kModule = TARNCOMP_MODULE_PATH;
const std::string kDelayFixture = TARNCOMP_DELAY_FIXTURE_PATH;
constexpr int32_t kDelayFixtureLatency = 37;
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// True for anything stat can reach, folders included.
bool exists(const std::string& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0;
}

// Attached to exit code checks, so a failing run shows its own output in the test log.
std::string describe(const RunResult& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" +
           run.err;
}

// The input most tests render: 0.4 s of stereo at 48 kHz as 32-bit float WAV.
std::string writeStereoInput(const TempDir& dir, Audio* audio = nullptr) {
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.4);
    const std::string path = dir.file("in.wav");
    // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
    // that returns a string.
    EXPECT_TRUE(rendertest::writeAudio(path, input, kFloatWav));
    if (audio != nullptr) *audio = input;
    return path;
}

// Settings as the renderer gets them on the command line, and the same
// settings made by index through the test host.
const std::vector<std::string> kCompressorArgs = {"--set",      "threshold=12.5", "--set",
                                                  "stereo=M/S", "--set",          "Input=6"};
// Indices 1, 7 and 3 are the threshold, stereo and input parameters named in kCompressorArgs, set
// in the same order and with the same texts. A change to one list needs the same change in the
// other, or the comparisons fail.
void applyCompressorSettings(testhost::Instance& host) {
    ASSERT_TRUE(host.setParameterText(1, "12.5"));
    ASSERT_TRUE(host.setParameterText(7, "M/S"));
    ASSERT_TRUE(host.setParameterText(3, "6"));
}

// The first list is taken by value and extended, so the caller's own list is left as it was. Calls
// can be nested to join three parts.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks the whole path from command line to output file against a render made in this process,
// with the same block size and settings on both sides.
TEST(RenderCli, StereoRoundTripMatchesTestHostSampleForSample) {
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    // An odd block size, so the last block is a short one.
    const RunResult run = runRenderer(concat({"--plugin", kModule, "--block", "300"},
                                             concat(kCompressorArgs, {"in.wav", "out.wav"})),
                                      dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(run.err.empty()) << "stderr is no terminal: no progress bar, nothing else\n"
                                 << run.err;

    const Audio output = readAudio(dir.file("out.wav"));
    ASSERT_EQ(output.channels(), 2);
    EXPECT_EQ(output.format, kFloatWav);
    EXPECT_EQ(output.sampleRate, 48000.0);
    // The removed latency is made up for by silence after the input, so the output is as long as
    // the input.
    EXPECT_EQ(output.frames(), input.frames());
    const rendertest::Reference reference =
        referenceRender(kModule, input, 300, true, applyCompressorSettings);
    // A tolerance of 0 asks for identical samples, and -1 means that no difference was found.
    EXPECT_EQ(firstDifference(output, reference.output, 0.0f), -1);
}

// A mono file still gives two output channels, since the channel count of the output comes from
// the plug-in and not from the file.
TEST(RenderCli, MonoFlacIsFedToBothInputsAndKeepsItsRate) {
    TempDir dir;
    const Audio mono = rendertest::makeTestSignal(22050.0, 1, 0.5);
    ASSERT_TRUE(
        rendertest::writeAudio(dir.file("mono.flac"), mono, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // Only IN is given, so the program has to derive the output name: mono.flac becomes
    // mono.tarncomp.wav.
    const RunResult run = runRenderer(
        concat({"--plugin", kModule}, concat(kCompressorArgs, {"mono.flac"})), dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    // With IN alone the output lands beside it.
    const Audio output = readAudio(dir.file("mono.tarncomp.wav"));
    ASSERT_EQ(output.channels(), 2);
    EXPECT_EQ(output.sampleRate, 22050.0);
    EXPECT_EQ(output.format, kFloatWav);

    // The reference hears what the renderer heard: the decoded FLAC samples.
    const Audio decoded = readAudio(dir.file("mono.flac"));
    // No --block was passed, so the reference uses 512, the default of RenderSettings.
    const rendertest::Reference reference =
        referenceRender(kModule, decoded, 512, true, applyCompressorSettings);
    EXPECT_EQ(firstDifference(output, reference.output, 0.0f), -1);
}

// Uses a fixture whose output can be predicted without a second render, then repeats the check
// with the compressor against the test host.
TEST(RenderCli, LatencyIsRemovedByDefaultAndKeptOnRequest) {
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    // Blocks of 64 are longer than the latency of 37, so the cut falls inside the first block:
    // frames 37 to 63 are kept from it, 27 in all.
    const RunResult aligned = runRenderer(
        {"--plugin", kDelayFixture, "--block", "64", "in.wav", "aligned.wav"}, dir.path());
    ASSERT_EQ(aligned.exitCode, 0) << describe(aligned);
    const RunResult delayed = runRenderer(
        {"--plugin", kDelayFixture, "--block", "64", "--keep-latency", "in.wav", "delayed.wav"},
        dir.path());
    ASSERT_EQ(delayed.exitCode, 0) << describe(delayed);

    // The fixture is a pure delay at unity gain: with its latency removed the
    // output is the input itself, to the last sample (the tail was flushed).
    const Audio alignedOut = readAudio(dir.file("aligned.wav"));
    EXPECT_EQ(firstDifference(alignedOut, input, 0.0f), -1);

    // With the latency kept, the expected output is the input moved back by 37 frames. The zeros
    // go in front, and the resize drops the last 37 samples so that the length stays that of the
    // input.
    Audio shifted = input;
    for (auto& channel : shifted.data) {
        channel.insert(channel.begin(), kDelayFixtureLatency, 0.0f);
        channel.resize(static_cast<size_t>(input.frames()));
    }
    EXPECT_EQ(firstDifference(readAudio(dir.file("delayed.wav")), shifted, 0.0f), -1);
    // These texts come from the latency line of the printed report.
    EXPECT_NE(aligned.out.find("37 samples, removed"), std::string::npos) << aligned.out;
    EXPECT_NE(delayed.out.find("37 samples, kept"), std::string::npos) << delayed.out;

    // TarnComp through the test host, both ways.
    for (const bool keep : {false, true}) {
        // Both passes write t.wav, so the second replaces the file of the first after that has
        // been compared.
        const RunResult run = runRenderer(
            concat({"--plugin", kModule, "in.wav", "t.wav"},
                   keep ? std::vector<std::string>{"--keep-latency"} : std::vector<std::string>{}),
            dir.path());
        ASSERT_EQ(run.exitCode, 0) << describe(run);
        // The flag is inverted because the reference takes whether to remove the latency, while
        // the option says to keep it. No setup is passed, so both sides run with the plug-in's
        // initial settings.
        const rendertest::Reference reference =
            referenceRender(kModule, input, 512, !keep, nullptr);
        EXPECT_EQ(firstDifference(readAudio(dir.file("t.wav")), reference.output, 0.0f), -1)
            << (keep ? "kept" : "removed");
    }
}

// Runs the program with no arguments at all and compares the result with the demo signal rendered
// through the test host.
TEST(RenderCli, DemoRendersWithoutFilesIntoTheCurrentFolderDeterministically) {
    TempDir dir;
    // No --plugin: the module beside the program is found.
    const RunResult first = runRenderer({}, dir.path());
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    const std::string written = dir.file("tarncomp-demo.wav");
    char resolved[PATH_MAX];
    // The report is searched for the resolved path, so the test folder may itself be reached
    // through a symbolic link.
    ASSERT_NE(realpath(written.c_str(), resolved), nullptr);
    EXPECT_NE(first.out.find(resolved), std::string::npos) << "says where it wrote: " << first.out;
    EXPECT_NE(first.out.find("built-in demo"), std::string::npos);

    // Read before the second run, which writes to the same name.
    const std::vector<uint8_t> firstBytes = rendertest::readBytes(written);
    ASSERT_EQ(runRenderer({}, dir.path()).exitCode, 0);
    EXPECT_EQ(rendertest::readBytes(written), firstBytes) << "the demo is deterministic";

    const std::vector<float> interleaved = render::synthesizeDemo();
    Audio demo;
    demo.sampleRate = render::kDemoSampleRate;
    // The demo comes as interleaved stereo, but Audio holds one vector per channel: samples 0, 2,
    // 4 go to the first and 1, 3, 5 to the second.
    demo.data.assign(2, std::vector<float>(interleaved.size() / 2));
    for (size_t i = 0; i < interleaved.size() / 2; ++i) {
        demo.data[0][i] = interleaved[2 * i];
        demo.data[1][i] = interleaved[2 * i + 1];
    }
    // Four seconds at 48 kHz are 192000 frames, and the demo has to be longer than that.
    EXPECT_GT(demo.frames(), 4 * 48000) << "a few seconds";
    const rendertest::Reference reference = referenceRender(kModule, demo, 512, true, nullptr);
    EXPECT_EQ(firstDifference(readAudio(written), reference.output, 0.0f), -1);
}

// Follows one set of settings through three routes that must agree: given directly, saved to a
// file and loaded again, and made through the test host.
TEST(RenderCli, StateFileRoundTripReproducesTheSettings) {
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    // A program and two parameters that are changed on top of it, so the saved state has to carry
    // more than a program number.
    const std::vector<std::string> settings = {"--program",   "Drum Bus Glue", "--set",
                                               "threshold=3", "--set",         "SC HPF=400 Hz"};
    const RunResult direct =
        runRenderer(concat({"--plugin", kModule, "--save-state", "preset.state"},
                           concat(settings, {"in.wav", "direct.wav"})),
                    dir.path());
    ASSERT_EQ(direct.exitCode, 0) << describe(direct);

    // The saved bytes are the chunk a host would get after the same settings.
    const auto setup = [](testhost::Instance& host) {
        // Index 2 is the program named in the settings above. It is selected before the parameters
        // are set, since a program change brings its own values with it.
        host.setProgram(2);
        ASSERT_TRUE(host.setParameterText(1, "3"));
        ASSERT_TRUE(host.setParameterText(6, "400 Hz"));
    };
    const rendertest::Reference reference = referenceRender(kModule, input, 512, true, setup);
    const std::vector<uint8_t> saved = rendertest::readBytes(dir.file("preset.state"));
    // Stops here if nothing was saved, because two empty vectors would compare as equal.
    ASSERT_FALSE(saved.empty());
    // The reference chunk is taken before any audio runs, so the file has to hold the settings as
    // they were made and not as they stand after the render.
    EXPECT_EQ(saved, reference.chunkBeforeAudio);

    // No settings are repeated on this command line, so the state file alone has to bring them
    // back.
    const RunResult restored =
        runRenderer({"--plugin", kModule, "--load-state", "preset.state", "in.wav", "restored.wav"},
                    dir.path());
    ASSERT_EQ(restored.exitCode, 0) << describe(restored);
    const Audio directOut = readAudio(dir.file("direct.wav"));
    EXPECT_EQ(firstDifference(directOut, reference.output, 0.0f), -1);
    EXPECT_EQ(firstDifference(readAudio(dir.file("restored.wav")), directOut, 0.0f), -1);

    // --save-state without IN saves the same bytes and renders nothing.
    const RunResult saveOnly = runRenderer(
        concat({"--plugin", kModule, "--save-state", "alone.state"}, settings), dir.path());
    ASSERT_EQ(saveOnly.exitCode, 0) << describe(saveOnly);
    // The saved bytes must not depend on whether a render takes place in the same run.
    EXPECT_EQ(rendertest::readBytes(dir.file("alone.state")), saved);
    // Without IN the program could also have fallen back to its demo; the missing file shows that
    // it did not.
    EXPECT_FALSE(exists(dir.file("tarncomp-demo.wav")));

    // On the fixture the chunk carries its gain: --set then save, load elsewhere.
    ASSERT_EQ(
        runRenderer({"--plugin", kDelayFixture, "--set", "Gain=0.5", "--save-state", "half.state"},
                    dir.path())
            .exitCode,
        0);
    ASSERT_EQ(
        runRenderer({"--plugin", kDelayFixture, "--load-state", "half.state", "in.wav", "half.wav"},
                    dir.path())
            .exitCode,
        0);
    // Halving a float changes only its exponent, so the expected samples are exact at ordinary
    // signal levels and need no tolerance.
    Audio half = input;
    for (auto& channel : half.data) {
        for (float& x : channel) x *= 0.5f;
    }
    EXPECT_EQ(firstDifference(readAudio(dir.file("half.wav")), half, 0.0f), -1);
}

// Compares the printed list with the answers of an instance opened here, so no parameter text has
// to be written into the test.
TEST(RenderCli, ListShowsWhatTheHostSees) {
    TempDir dir;
    const RunResult run = runRenderer(
        {"--plugin", kModule, "--program", "5", "--set", "mix=80", "--list"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(dir.entries().empty()) << "--list writes no file";

    testhost::LoadError error = testhost::LoadError::None;
    // The instance is declared after its module and is therefore destroyed before it, as its code
    // lives in that module.
    auto module = testhost::Module::open(kModule, error);
    ASSERT_TRUE(module);
    auto host = testhost::Instance::create(*module, testhost::HostScript{}, error);
    ASSERT_TRUE(host);
    // Repeats the command line: program 5 first, then parameter 8, which is the mix.
    host->setProgram(5);
    ASSERT_TRUE(host->setParameterText(8, "80"));

    std::istringstream lines(run.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // True when a single line holds all the parts, in whatever order. Parts spread over several
    // lines do not count, so a name next to the wrong value is noticed.
    const auto lineWith = [&](const std::vector<std::string>& parts) {
        for (const std::string& line : all) {
            bool every = true;
            for (const std::string& part : parts)
                every = every && line.find(part) != std::string::npos;
            if (every) return true;
        }
        return false;
    };
    // With no parameters the loop below would pass without checking anything.
    ASSERT_GT(host->numParameters(), 0);
    for (int32_t i = 0; i < host->numParameters(); ++i) {
        char index[16];
        // The padding keeps short numbers from matching longer ones: 5 is searched as two blanks,
        // the digit and two blanks, which does not occur around 15.
        std::snprintf(index, sizeof(index), "%3d  ", i);
        EXPECT_TRUE(lineWith(
            {index, host->parameterName(i), host->parameterDisplay(i), host->parameterLabel(i)}))
            << "parameter " << i << " " << host->parameterName(i) << " / "
            << host->parameterDisplay(i) << "\n"
            << run.out;
    }
    for (int32_t i = 0; i < host->numPrograms(); ++i) {
        char index[16];
        // The current program carries a star in front of its padded number, and the others a
        // blank.
        std::snprintf(index, sizeof(index), "%s%3d  ", i == 5 ? "*" : " ", i);
        EXPECT_TRUE(lineWith({index, host->programName(i)})) << "program " << i << "\n" << run.out;
    }
    EXPECT_TRUE(lineWith({"latency", std::to_string(host->effect()->initialDelay) + " samples"}));
    for (const char* capability : {"receiveVstTimeInfo", "bypass", "offline", "receiveVstEvents"}) {
        // The host's answer has three cases by its sign: positive is yes, negative is no and 0 is
        // don't know.
        const intptr_t answer = host->canDo(capability);
        EXPECT_TRUE(lineWith({capability, answer > 0   ? "yes"
                                          : answer < 0 ? "no"
                                                       : "don't know"}))
            << capability;
    }
}

TEST(RenderCli, BareModuleNameMeansTheFileInTheCurrentFolder) {
    TempDir dir;
    // Named like a system library: the loader's own search would find that one.
    rendertest::writeBytes(dir.file("libm.so.6"), rendertest::readBytes(kDelayFixture));
    // Listing is enough here, as the fixture's own name in the output shows which file was loaded.
    const RunResult run = runRenderer({"--plugin", "libm.so.6", "--list"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_NE(run.out.find("Delay Fixture"), std::string::npos) << run.out;
}

// Renders the same input into each format and compares the samples with a 32-bit float render, so
// only the conversion to the format can make a difference.
TEST(RenderCli, OutputFormatsFollowTheOptionOrTheExtension) {
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    const RunResult floatRun =
        runRenderer({"--plugin", kModule, "in.wav", "float.wav"}, dir.path());
    ASSERT_EQ(floatRun.exitCode, 0) << describe(floatRun);
    const Audio floatOut = readAudio(dir.file("float.wav"));

    struct Case {
        std::vector<std::string> args;
        std::string file;
        int format;
        // One step of the sample format, 1/32768 for 16 bits and 1/8388608 for 24 bits. Float
        // output has to match exactly.
        float tolerance;  // quantisation of the format
    };
    // The cases cover a format given by option, one taken from the extension, an extension in
    // capitals, and an unknown extension that works because the option names the format.
    const Case cases[] = {
        {{"--format", "wav16"}, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f / 32768},
        {{"--format", "wav24"}, "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {{"--format", "wav32f"}, "c.wav", kFloatWav, 0.0f},
        {{}, "d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {{"--format", "flac"}, "e.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {{}, "f.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {{"--format", "aiff"}, "g.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0f / 8388608},
        {{"--format", "wav16"}, "h.output", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f / 32768},
    };
    for (const Case& c : cases) {
        const RunResult run = runRenderer(
            concat(concat({"--plugin", kModule}, c.args), {"in.wav", c.file}), dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.file << "\n" << describe(run);
        const Audio out = readAudio(dir.file(c.file));
        // The libsndfile code holds both container and sample type, so a WAV file with the wrong
        // bit depth fails too.
        EXPECT_EQ(out.format, c.format) << c.file;
        EXPECT_EQ(out.sampleRate, 48000.0) << c.file;
        EXPECT_EQ(firstDifference(out, floatOut, c.tolerance), -1) << c.file;
    }
}

// A shared library that is no VST 2 module: libsndfile itself.
std::string sharedLibraryWithoutEntryPoint() {
    Dl_info info = {};
    // Finds the library's path from the address of one of its functions. An empty result means the
    // lookup failed, and the caller stops the test on it.
    if (dladdr(reinterpret_cast<void*>(&sf_open), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

// Each case has to end with the right exit code, one line on stderr that names the problem, and a
// folder that looks as it did before.
TEST(RenderCli, ErrorsSayWhatWasWrongAndLeaveNoFile) {
    TempDir dir;
    writeStereoInput(dir);
    rendertest::writeBytes(dir.file("notes.txt"),
                           {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    rendertest::writeBytes(dir.file("junk.state"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // A folder with an audio file's name, so that the extension alone can't make it pass as input.
    ASSERT_EQ(mkdir(dir.file("folder.wav").c_str(), 0755), 0);
    const std::string library = sharedLibraryWithoutEntryPoint();
    ASSERT_FALSE(library.empty());

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // A part of the message, not the whole line, so the wording around it is free to change.
        std::string says;
    };
    const std::vector<std::string> plugin = {"--plugin", kModule};
    // Exit code 1 stands for a file, plug-in or setting that was wrong, 2 for a malformed or
    // contradictory command line.
    const Case cases[] = {
        {concat(plugin, {"missing.wav", "out.wav"}), 1, "missing.wav"},
        {concat(plugin, {"folder.wav", "out.wav"}), 1, "folder.wav"},
        {concat(plugin, {"notes.txt", "out.wav"}), 1, "not an audio file"},
        {{"--plugin", "nowhere.so", "in.wav", "out.wav"}, 1, "nowhere.so"},
        {{"--plugin", "notes.txt", "in.wav", "out.wav"}, 1, "not a VST 2 plug-in module"},
        {{"--plugin", library, "in.wav", "out.wav"}, 1, "exports neither VSTPluginMain nor main"},
        {concat(plugin, {"--set", "nosuch=1", "in.wav", "out.wav"}), 1,
         "unknown parameter 'nosuch'"},
        {concat(plugin, {"--program", "No Such Program", "in.wav", "out.wav"}), 1,
         "unknown program 'No Such Program'"},
        {concat(plugin, {"--program", "7", "in.wav", "out.wav"}), 1, "out of range"},
        {concat(plugin, {"--set", "threshold=abc", "in.wav", "out.wav"}), 1,
         "refused the value 'abc' for parameter 'Threshold'"},
        {concat(plugin, {"--set", "stereo=mid/side", "in.wav", "out.wav"}), 1,
         "refused the value 'mid/side' for parameter 'Stereo'"},
        {concat(plugin, {"--set-normalized", "mix=1.5", "in.wav", "out.wav"}), 1, "from 0 to 1"},
        {concat(plugin, {"--load-state", "none.state", "in.wav", "out.wav"}), 1, "none.state"},
        {concat(plugin, {"--load-state", "junk.state", "in.wav", "out.wav"}), 1,
         "refused the state in 'junk.state'"},
        {concat(plugin, {"in.wav", "nodir/out.wav"}), 1, "nodir/out.wav"},
        // Fails only after the audio was rendered: the audio must not appear either.
        {concat(plugin, {"--plot", "nodir/p.png", "in.wav", "out.wav"}), 1, "nodir/p.png"},
        {{"--plugin", kDelayFixture, "--program", "1", "in.wav", "out.wav"}, 1, "has no programs"},
        {concat(plugin, {"in.wav", "out.xyz"}), 2, "cannot tell the output format"},
        {concat(plugin, {"--format", "flac", "in.wav", "out.wav"}), 2, "does not fit"},
        {concat(plugin, {"in.wav", "in.wav"}), 2, "is the same file as IN"},
        {concat(plugin, {"--block", "0", "in.wav", "out.wav"}), 2, "--block"},
        {concat(plugin, {"--set", "threshold", "in.wav", "out.wav"}), 2, "NAME=VALUE"},
        {concat(plugin, {"--frobnicate", "in.wav", "out.wav"}), 2, "--frobnicate"},
        {concat(plugin, {"--format", "mp3", "in.wav", "out.wav"}), 2, "mp3"},
    };
    // Taken after the prepared files exist. It is not renewed between cases, so a file left by one
    // case also fails those after it.
    const std::vector<std::string> before = dir.entries();
    for (const Case& c : cases) {
        const RunResult run = runRenderer(c.args, dir.path());
        std::string command;
        // Serves only the failure messages, to show which case went wrong.
        for (const std::string& arg : c.args) command += arg + " ";
        EXPECT_EQ(run.exitCode, c.exitCode) << command << "\n" << describe(run);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << command << "\n" << run.err;
        // Exactly one line, so neither a second message nor a progress bar may appear there.
        EXPECT_EQ(rendertest::lineCount(run.err), 1) << command << "\n" << run.err;
        EXPECT_EQ(dir.entries(), before) << command << ": no output, no temporary file";
    }
}

// Works out the levels and the gain reduction independently of the program and looks for the same
// text in its report.
TEST(RenderCli, ReportGivesLevelsAndTheMetersGainReduction) {
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    const RunResult run = runRenderer(concat({"--plugin", kModule, "--block", "256"},
                                             concat(kCompressorArgs, {"in.wav", "o.wav"})),
                                      dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);

    // Both channels are pooled into one peak and one sum of squares, as the report has a single
    // line for the input.
    double peak = 0.0, squares = 0.0;
    for (const auto& channel : input.data) {
        for (float x : channel) {
            peak = std::max(peak, std::fabs(double{x}));
            squares += double{x} * x;
        }
    }
    char expected[128];
    // Ten times the logarithm of the mean square equals twenty times that of the RMS: a mean
    // square of 0.25 gives -6.0 dB. The column widths have to be those of formatReport.
    std::snprintf(expected, sizeof(expected), "  %-16s %10.1f %10.1f\n", "input",
                  20.0 * std::log10(peak), 10.0 * std::log10(squares / (2.0 * input.frames())));
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;

    // The meter as the test host heard it: parameter 9 automation × 30 dB,
    // held from the end of the block that reported it.
    const rendertest::Reference reference =
        referenceRender(kModule, input, 256, true, applyCompressorSettings);
    render::GainReductionTrace trace;
    for (const testhost::AutomationRecord& record : reference.automation) {
        // Blocks are counted from 0, so a report from block 0 is placed at frame 256, the same
        // position the render loop gives it after processing that block.
        if (record.index == 9) trace.add((record.block + 1) * 256, record.value * 30.0f);
    }
    // The trace class is shared with the program, so this checks which reports reached it and
    // where they were placed, not its own arithmetic.
    char meter[160];
    std::snprintf(meter, sizeof(meter), "mean %.1f dB, max %.1f dB (%zu meter report%s)",
                  trace.meanDb(input.frames()), trace.maxDb(), trace.reports().size(),
                  trace.reports().size() == 1 ? "" : "s");
    EXPECT_NE(run.out.find(meter), std::string::npos) << meter << "\n" << run.out;
    // The speed is printed only when both the elapsed time and the audio length are above 0.
    EXPECT_NE(run.out.find("x real time"), std::string::npos) << run.out;
}

TEST(RenderCli, PlotIsAReadablePng) {
    TempDir dir;
    writeStereoInput(dir);
    const RunResult run =
        runRenderer({"--plugin", kModule, "--plot", "levels.png", "in.wav", "o.wav"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    // Cairo returns a surface object even when the file can't be read, so the status tells whether
    // it worked and not the pointer.
    cairo_surface_t* image = cairo_image_surface_create_from_png(dir.file("levels.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    // Lower bounds only, which leaves the plot free to grow.
    EXPECT_GE(cairo_image_surface_get_width(image), 800);
    EXPECT_GE(cairo_image_surface_get_height(image), 500);
    cairo_surface_destroy(image);
}

// Covers a plug-in for which there is no profile, driven through the generic host calls alone.
TEST(RenderCli, ThirdPartyModuleWithOnlyMainRendersLikeTheTestHost) {
    const std::string zam = "/usr/lib/vst/ZamCompX2-vst.so";
    // Skipped rather than failed, since the module is not part of this project's build.
    if (!exists(zam)) GTEST_SKIP() << zam << " is not installed";
    TempDir dir;
    Audio input;
    writeStereoInput(dir, &input);
    const RunResult run = runRenderer({"--plugin", zam, "--set-normalized", "threshold=0.4",
                                       "--set-normalized", "Ratio=0.6", "in.wav", "zam.wav"},
                                      dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    // Without a profile there is no known meter parameter, and the report has to say so instead of
    // printing a reduction of 0 dB.
    EXPECT_NE(run.out.find("not reported by this plug-in"), std::string::npos) << run.out;

    const rendertest::Reference reference =
        referenceRender(zam, input, 512, true, [](testhost::Instance& host) {
            // Indices 4 and 3 are the threshold and ratio that the command line sets by name, with
            // the same normalised values.
            host.setParameter(4, 0.4f);
            host.setParameter(3, 0.6f);
        });
    const Audio output = readAudio(dir.file("zam.wav"));
    EXPECT_EQ(firstDifference(output, reference.output, 0.0f), -1);
    // It did compress: the output differs from the input.
    EXPECT_NE(firstDifference(output, input, 1e-3f), -1);
}

}  // namespace
