// tarncomp-render and the user's files: no output ever replaces an input or
// another output, only regular files are replaced, long names work,
// standard output streams, and damaged or hostile input is rendered as far
// as it goes or refused with one line, never silently.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>

#include "support/render_test_support.h"

namespace {

using rendertest::Audio;
using rendertest::describe;
using rendertest::firstDifference;
using rendertest::readAudio;
using rendertest::readBytes;
using rendertest::runRenderer;
using rendertest::RunResult;
using rendertest::TempDir;

// Both plug-in paths are macros set by the build, so the tests load the modules built alongside
// them. The fixture is a unity delay whose output can be compared with the input sample by sample;
// renders through kModule have no such known result.
const std::string kModule = TARNCOMP_MODULE_PATH;
const std::string kDelayFixture = TARNCOMP_DELAY_FIXTURE_PATH;
// Float samples survive the round trip through the file unrounded, which the comparisons with
// tolerance 0 rely on, and they can hold NaN and infinity, which PCM cannot.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Takes `a` by value, so a shared prefix such as `plugin` can be reused for one case after another
// without growing.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Everything in a folder: each entry's type and, for regular files, bytes.
std::map<std::string, std::string> snapshotFolder(const TempDir& dir) {
    // Keyed by name, so two snapshots compare equal whatever order the entries were listed in.
    std::map<std::string, std::string> out;
    for (const std::string& name : dir.entries()) {
        struct stat status = {};
        // lstat, not stat: a link must be recorded as a link. With stat, replacing a link by a
        // regular file holding the same bytes would go unnoticed.
        lstat(dir.file(name).c_str(), &status);
        // The type goes first, so an empty regular file differs from a FIFO or a folder. Those two
        // are recorded by type alone; opening a FIFO that has no writer would block the test.
        std::string what = std::to_string(status.st_mode & S_IFMT) + ":";
        if (S_ISREG(status.st_mode)) {
            const std::vector<uint8_t> bytes = readBytes(dir.file(name));
            what += std::string(bytes.begin(), bytes.end());
        } else if (S_ISLNK(status.st_mode)) {
            // readlink writes no terminator and returns the number of bytes, which is why the
            // string is built from a pointer and a length.
            char target[4096] = {};
            what += std::string(target, static_cast<size_t>(readlink(dir.file(name).c_str(), target,
                                                                     sizeof target - 1)));
        }
        out[name] = what;
    }
    return out;
}

// Returns the samples it wrote, so that a test can compare a render with them. The check is an
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns one.
Audio writeInput(const TempDir& dir, const std::string& name = "in.wav") {
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.2);
    EXPECT_TRUE(rendertest::writeAudio(dir.file(name), input, kFloatWav));
    return input;
}

// One command line that must fail. `says` is a fragment to be found anywhere in standard error,
// not the whole message.
struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
};

// Each command line fails with one line that says why, and the folder is
// exactly as it was: no file changed, none added, none removed.
void expectRefusals(const TempDir& dir, const std::vector<Refusal>& cases) {
    // Taken once, before the first case. The cases share the folder with no cleaning in between,
    // so something one case leaves behind fails that case and also the ones after it.
    const auto before = snapshotFolder(dir);
    for (const Refusal& c : cases) {
        const RunResult run = runRenderer(c.args, dir.path());
        // EXPECT rather than ASSERT, so one failing command line does not hide the results of the
        // rest.
        EXPECT_EQ(run.exitCode, c.exitCode) << describe(c.args, run);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << describe(c.args, run);
        EXPECT_EQ(rendertest::lineCount(run.err), 1) << describe(c.args, run);
        // Comparing inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both maps,
        // file contents included.
        EXPECT_TRUE(snapshotFolder(dir) == before) << describe(c.args, run);
    }
}

TEST(RenderFiles, NoOutputReplacesAnInputOrAnotherOutput) {
    TempDir dir;
    writeInput(dir);
    const std::vector<std::string> plugin = {"--plugin", kModule};
    // A run without audio that leaves a real state and a real preset for the --load-state and
    // --load-preset cases below.
    ASSERT_EQ(runRenderer(concat(plugin, {"--save-state", "s.state", "--save-preset", "p.fxp"}),
                          dir.path())
                  .exitCode,
              0);
    // out.wav exists before the refusals start, so the snapshot also proves that a refused run
    // leaves an earlier output untouched.
    ASSERT_EQ(runRenderer(concat(plugin, {"in.wav", "out.wav"}), dir.path()).exitCode, 0);
    ASSERT_EQ(symlink("in.wav", dir.file("link.wav").c_str()), 0);
    // A hard link has its own name and no target to resolve, so comparing cleaned-up paths cannot
    // reveal that it is in.wav; the file's identity must be compared.
    ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("hard.wav").c_str()), 0);
    // The folder has to exist for paths such as sub/../in.wav to resolve at all.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    // A copy, because one case names the module as an output: if the refusal failed, this copy
    // would be overwritten and not the built module.
    rendertest::writeBytes(dir.file("module.so"), readBytes(kModule));

    const std::string is = "is the same file as ";
    // Clashes end with exit code 2. The out.wav.fxp pair names a file that does not exist yet, so
    // there is no inode to compare and the two spellings themselves must be recognised as one
    // path. Two cases have neither IN nor OUT, so the check cannot depend on audio being rendered.
    expectRefusals(
        dir, {
                 {concat(plugin, {"in.wav", "out.wav", "--save-state", "in.wav"}), 2,
                  "--save-state 'in.wav' " + is + "IN"},
                 {concat(plugin, {"--plot", "in.wav", "in.wav", "out.wav"}), 2,
                  "--plot 'in.wav' " + is + "IN"},
                 {concat(plugin, {"in.wav", "out.wav", "--save-state", "out.wav"}), 2,
                  "--save-state 'out.wav' " + is + "OUT"},
                 {concat(plugin, {"in.wav", "out.wav", "--save-preset", "./sub/../out.wav.fxp",
                                  "--plot", "out.wav.fxp"}),
                  2, is},
                 {concat(plugin, {"in.wav", "link.wav"}), 2, "OUT 'link.wav' " + is + "IN"},
                 {concat(plugin, {"in.wav", "hard.wav"}), 2, "OUT 'hard.wav' " + is + "IN"},
                 {concat(plugin, {"hard.wav", "out.wav", "--plot", "link.wav"}), 2,
                  "--plot 'link.wav' " + is + "IN"},
                 {concat(plugin, {"in.wav", "sub/../in.wav"}), 2, is + "IN"},
                 {concat(plugin, {"--load-state", "s.state", "in.wav", "out.wav", "--save-state",
                                  "s.state"}),
                  2, is + "--load-state"},
                 {concat(plugin,
                         {"--load-preset", "p.fxp", "in.wav", "out.wav", "--save-preset", "p.fxp"}),
                  2, is + "--load-preset"},
                 {concat(plugin, {"--load-preset", "p.fxp", "--save-preset", "./p.fxp"}), 2,
                  is + "--load-preset"},
                 {concat(plugin, {"--load-state", "s.state", "--save-state", "s.state", "--list"}),
                  2, is + "--load-state"},
                 {{"--plugin", "module.so", "in.wav", "out.wav", "--save-state", "module.so"},
                  2,
                  is + "the plug-in module"},
                 // IN alone renders into in.tarncomp.wav: that name is OUT as well.
                 {concat(plugin, {"in.wav", "--save-state", "in.tarncomp.wav"}), 2, is + "OUT"},
             });
}

TEST(RenderFiles, OnlyARegularFileIsEverReplaced) {
    TempDir dir;
    const Audio input = writeInput(dir);
    // Nothing ever reads this FIFO, so a renderer that opened it for writing in the usual blocking
    // way would hang here instead of failing.
    ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.wav", dir.file("to-fifo.wav").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder.wav").c_str(), 0755), 0);
    const std::vector<std::string> plugin = {"--plugin", kDelayFixture};
    // The names are distinct and only the kind of the target is wrong, which gives exit code 1
    // where a clash of names gives 2. to-fifo.wav shows that the kind is judged behind the link,
    // and the last two cases that side outputs obey the same rule as OUT.
    expectRefusals(
        dir,
        {
            {concat(plugin, {"in.wav", "fifo.wav"}), 1, "it is a FIFO"},
            {concat(plugin, {"in.wav", "to-fifo.wav"}), 1, "it is a FIFO"},
            {concat(plugin, {"in.wav", "folder.wav"}), 1, "it is a folder"},
            {concat(plugin, {"in.wav", "out.wav", "--save-state", "fifo.wav"}), 1, "it is a FIFO"},
            {concat(plugin, {"in.wav", "out.wav", "--plot", "folder.wav"}), 1, "it is a folder"},
        });

    // A link to a regular file stays a link; the file it names gets the output.
    rendertest::writeBytes(dir.file("old.wav"), {'o', 'l', 'd'});
    // old.wav starts as three bytes that are no audio, so reading the input's samples from it
    // below proves that it was replaced through the link.
    ASSERT_EQ(symlink("old.wav", dir.file("link.wav").c_str()), 0);
    const std::vector<std::string> args = concat(plugin, {"in.wav", "link.wav"});
    const RunResult run = runRenderer(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    struct stat status = {};
    ASSERT_EQ(lstat(dir.file("link.wav").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    // firstDifference gives -1 when nothing differs; the tolerance of 0 demands identical samples.
    EXPECT_EQ(firstDifference(readAudio(dir.file("old.wav")), input, 0.0f), -1);
}

TEST(RenderFiles, OutputNamesUpToTheLimitWork) {
    TempDir dir;
    const Audio input = writeInput(dir);
    // A temporary name adds a leading dot and the 12 bytes of ".part-XXXXXX". A name of 242 bytes
    // still fits (242 + 13 = 255), while 243 would give 256, so from the first length here on the
    // temporary name has to be shortened.
    for (const size_t length : {243u, 244u, 250u, 255u}) {
        // The extension counts towards the length: 243 - 4 = 239 letters plus ".wav". The state
        // name does the same with its six-byte extension, so both outputs sit at the tested
        // length.
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const std::vector<std::string> args = {
            "--plugin", kDelayFixture,  "in.wav",
            name,       "--save-state", std::string(length - 6, 's') + ".state"};
        const RunResult run = runRenderer(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << describe(args, run);
        EXPECT_EQ(firstDifference(readAudio(dir.file(name)), input, 0.0f), -1) << length;
        // The three are in.wav, the output and the state file.
        EXPECT_EQ(dir.entries().size(), 3u) << "no temporary file left, length " << length;
        // Both outputs go before the next length, or the count of three would no longer hold;
        // args.back() is the state file's name.
        unlink(dir.file(name).c_str());
        unlink(dir.file(args.back()).c_str());
    }
}

TEST(RenderFiles, StandardOutputTakesAStreamOfFlacOrAPlainNo) {
    TempDir dir;
    writeInput(dir);
    const std::vector<std::string> args = {"--plugin", kModule, "in.wav", "-"};
    const RunResult run = runRenderer(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    // "-" must not create a file of that name.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
    rendertest::writeBytes(dir.file("streamed.flac"),
                           std::vector<uint8_t>(run.out.begin(), run.out.end()));
    const Audio streamed = rendertest::readAudioStream(dir.file("streamed.flac"));
    // The module's output is not known in advance, so the same render into a file is the
    // reference. Samples are compared, not bytes, so the two FLAC headers may differ.
    ASSERT_EQ(runRenderer({"--plugin", kModule, "in.wav", "file.flac"}, dir.path()).exitCode, 0);
    EXPECT_EQ(firstDifference(streamed, readAudio(dir.file("file.flac")), 0.0f), -1);
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << "the report goes to stderr";
    EXPECT_NE(run.err.find("peak dBFS"), std::string::npos) << run.err;

    unlink(dir.file("file.flac").c_str());
    unlink(dir.file("streamed.flac").c_str());
    expectRefusals(
        dir, {
                 {{"--plugin", kModule, "--format", "wav16", "in.wav", "-"}, 2, "takes FLAC only"},
                 {{"--plugin", kModule, "-", "out.wav"}, 2, "standard input (-) is not read"},
             });

    // Standard output appended to the input file: caught by device and inode.
    const std::vector<uint8_t> before = readBytes(dir.file("in.wav"));
    // The third argument sends standard output to in.wav. OUT is still "-", so no comparison of
    // names could find this clash, and it must be found before the first byte is written, since
    // appending would already change the input.
    const RunResult intoInput = runRenderer(args, dir.path(), dir.file("in.wav"));
    EXPECT_EQ(intoInput.exitCode, 2) << intoInput.err;
    EXPECT_NE(intoInput.err.find("OUT (standard output) is the same file as IN 'in.wav'"),
              std::string::npos)
        << intoInput.err;
    EXPECT_EQ(readBytes(dir.file("in.wav")), before);
}

// One float WAV of `input`, then only its first `keepBytes` bytes.
struct Damaged {
    std::string name;
    // libsndfile's container and sample type combined; the extension in `name` matches the
    // container.
    int format;
    // Share of the whole file's bytes that is kept, header included: 0.3 keeps the first 30
    // percent.
    double keepFraction;
};

TEST(RenderFiles, DamagedInputIsRenderedAsFarAsItGoesWithAWarning) {
    TempDir dir;
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.25);
    const Damaged cases[] = {
        {"cut.wav", kFloatWav, 0.5},
        {"cut16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.3},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.6},
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5},
    };
    for (const Damaged& c : cases) {
        ASSERT_TRUE(rendertest::writeAudio(dir.file(c.name), input, c.format));
        std::vector<uint8_t> bytes = readBytes(dir.file(c.name));
        // The product is rounded down to whole bytes with no regard for frames, so the cut may
        // fall in the middle of one.
        bytes.resize(static_cast<size_t>(bytes.size() * c.keepFraction));
        rendertest::writeBytes(dir.file(c.name), bytes);

        const std::vector<std::string> args = {"--plugin", kDelayFixture, c.name, "out.wav"};
        const RunResult run = runRenderer(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << describe(args, run);
        const Audio out = readAudio(dir.file("out.wav"));
        // Some frames but fewer than the input had: the missing part is neither a reason to give
        // up nor filled with silence.
        ASSERT_GT(out.frames(), 0) << c.name;
        ASSERT_LT(out.frames(), input.frames()) << c.name;
        // The full count can no longer be had from the data that is left; the renderer has to take
        // it from what the file declares about itself.
        const std::string promised = "of the " + std::to_string(input.frames()) + " frames";
        EXPECT_NE(run.err.find(promised), std::string::npos) << describe(args, run);
        EXPECT_NE(run.err.find("damaged or truncated"), std::string::npos) << describe(args, run);
        EXPECT_EQ(rendertest::lineCount(run.err), 1) << describe(args, run);
        EXPECT_NE(run.out.find(std::to_string(out.frames()) + " of " +
                               std::to_string(input.frames()) + " frames found"),
                  std::string::npos)
            << describe(args, run);
        // What was there is rendered exactly: the fixture is a unity delay.
        Audio head = input;
        // Trimmed to the rendered length, so that only the frames that survived are compared.
        for (auto& channel : head.data) channel.resize(static_cast<size_t>(out.frames()));
        // The tolerance is one step of the stored format: 1/32768 (2^15) for both 16-bit files,
        // 1/8388608 (2^23) for the 24-bit AIFF, and none for float WAV. The submask drops the
        // container bits, which is how WAV and FLAC share the first branch.
        const float step = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 1.0f / 32768
                           : c.format == kFloatWav                            ? 0.0f
                                                                              : 1.0f / 8388608;
        EXPECT_EQ(firstDifference(out, head, step), -1) << c.name;
    }
}

TEST(RenderFiles, NonFiniteSamplesAreCountedAndNeverHideFromThePeak) {
    TempDir dir;
    Audio input = rendertest::makeTestSignal(48000.0, 2, 0.1);
    // One bad sample per channel and one of each kind, so a count of 2 is reached only by looking
    // at both channels and at both NaN and infinity. The unity delay passes them on, hence 2 for
    // input and output alike.
    input.data[0][100] = std::numeric_limits<float>::quiet_NaN();
    input.data[1][2000] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(rendertest::writeAudio(dir.file("bad.wav"), input, kFloatWav));
    const std::vector<std::string> args = {"--plugin", kDelayFixture, "bad.wav", "out.wav"};
    const RunResult run = runRenderer(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    EXPECT_NE(run.out.find("2 output samples are NaN or infinite"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 input samples are NaN or infinite"), std::string::npos) << run.out;
    // The expected row in full, padding included. Comparisons with NaN are false, so a peak kept
    // as a plain running maximum could skip the bad sample and print an ordinary number.
    char outputRow[128];
    std::snprintf(outputRow, sizeof outputRow, "  %-16s %10s %10s\n", "output", "NaN", "NaN");
    EXPECT_NE(run.out.find(outputRow), std::string::npos) << run.out;
    // Standard error carries this single warning about the output; the input's count appears in
    // the report on standard output.
    EXPECT_NE(run.err.find("warning: 2 output samples are NaN or infinite"), std::string::npos)
        << run.err;
    EXPECT_EQ(rendertest::lineCount(run.err), 1) << run.err;
}

TEST(RenderFiles, HostileStateAndPresetFilesAreRefusedUnreadAndErrorsStayShort) {
    TempDir dir;
    writeInput(dir);
    // One byte more than 1 MiB (1048576 + 1), the smallest size that must be refused.
    rendertest::writeBytes(dir.file("big.state"), std::vector<uint8_t>((1 << 20) + 1, 0));
    rendertest::writeBytes(dir.file("big.fxp"), std::vector<uint8_t>(3 << 20, 'C'));
    // /dev/zero never ends and reports no useful size, so the limit has to hold while reading; a
    // check of the size beforehand would let it through.
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero.fxb").c_str()), 0);
    const std::vector<std::string> plugin = {"--plugin", kModule};
    // Far longer than a file name may be, so as IN it cannot be opened, and as an option's value
    // it would flood an error that repeated it whole.
    const std::string huge(100000, 'x');
    const std::vector<Refusal> cases = {
        {concat(plugin, {"--load-state", "/dev/zero", "in.wav", "out.wav"}), 1,
         "larger than 1 MiB"},
        {concat(plugin, {"--load-state", "big.state", "in.wav", "out.wav"}), 1,
         "larger than 1 MiB"},
        {concat(plugin, {"--load-preset", "big.fxp", "in.wav", "out.wav"}), 1, "larger than 1 MiB"},
        {concat(plugin, {"--load-preset", "zero.fxb", "in.wav", "out.wav"}), 1,
         "larger than 1 MiB"},
        {concat(plugin, {"--set", huge + "=1", "in.wav", "out.wav"}), 1, "unknown parameter 'xxx"},
        {concat(plugin, {"--set", "threshold=" + huge, "in.wav", "out.wav"}), 1,
         "refused the value"},
        {concat(plugin, {"--program", huge, "in.wav", "out.wav"}), 1, "unknown program"},
        {concat(plugin, {huge + ".wav", "out.wav"}), 1, "cannot open input"},
        {concat(plugin, {"in.wav", huge}), 2, "cannot tell the output format"},
        {concat(plugin, {"--" + huge, "in.wav"}), 2, "unknown option"},
    };
    expectRefusals(dir, cases);
    // expectRefusals keeps no results, so each case runs again to measure its message. 600 bytes
    // leave room for a shortened quote of the 100000 letters, not for the whole.
    for (const Refusal& c : cases) {
        const RunResult run = runRenderer(c.args, dir.path());
        EXPECT_LT(run.err.size(), 600u) << describe(c.args, run);
    }
}

TEST(RenderFiles, RatesTarnCompDoesNotSupportAreNamed) {
    TempDir dir;
    // One rate on each side of the supported 8000 to 768000 Hz.
    for (const double rate : {4000.0, 800000.0}) {
        const Audio input = rendertest::makeTestSignal(rate, 1, 0.05);
        ASSERT_TRUE(rendertest::writeAudio(dir.file("odd.wav"), input, kFloatWav));
        const RunResult tarn = runRenderer({"--plugin", kModule, "odd.wav", "t.wav"}, dir.path());
        // An unsupported rate is a warning and not a refusal: the file is still rendered, and
        // below it must keep its own rate.
        ASSERT_EQ(tarn.exitCode, 0) << tarn.err;
        EXPECT_NE(tarn.err.find("works at 8000 to 768000 Hz"), std::string::npos) << tarn.err;
        EXPECT_EQ(rendertest::lineCount(tarn.err), 1) << tarn.err;
        EXPECT_EQ(readAudio(dir.file("t.wav")).sampleRate, rate);
        // Nothing is claimed about a plug-in whose limits are not known.
        const RunResult other =
            runRenderer({"--plugin", kDelayFixture, "odd.wav", "f.wav"}, dir.path());
        ASSERT_EQ(other.exitCode, 0) << other.err;
        EXPECT_TRUE(other.err.empty()) << other.err;
    }
}

}  // namespace
