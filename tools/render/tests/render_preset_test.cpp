// VST 2 preset files through tarncomp-render: program and bank files in the
// chunk forms round-trip, the parameter-list forms that plug-ins without
// chunks use are read, the factory bank restores every program exactly, and
// a file that does not fit is refused with one line before anything renders.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "support/render_test_support.h"
#include "tools/render/fx_preset_file.h"
#include "tools/render/plugin_session.h"

namespace {

using rendertest::Audio;
using rendertest::describe;
using rendertest::firstDifference;
using rendertest::readAudio;
using rendertest::readBytes;
using rendertest::runRenderer;
using rendertest::RunResult;
using rendertest::TempDir;

// These three paths are macros that the build must define. The tests open whatever module, fixture
// and bank the build names here, with no fallback.
const std::string kModule = TARNCOMP_MODULE_PATH;
const std::string kDelayFixture = TARNCOMP_DELAY_FIXTURE_PATH;
const std::string kFactoryBank = TARNCOMP_FACTORY_BANK_PATH;
// Float samples store the rendered values without rounding to an integer format, so the renders
// below can be compared with a tolerance of 0.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Runs the renderer and reports a non-zero exit with its full output. It uses EXPECT because
// gtest's fatal assertions cannot be used in a function that returns a value, so the test carries
// on after a failed run and later checks may fail as a consequence.
RunResult runOk(const std::vector<std::string>& args, const TempDir& dir) {
    RunResult run = runRenderer(args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << describe(args, run);
    return run;
}

// Big-endian fields, written here independently of the renderer's writer.
struct BigEndian {
    // Holds what follows the leading tag and byte count. Those two are not stored here; block()
    // puts them in front of a copy.
    std::vector<uint8_t> bytes;
    // Reads exactly four characters and adds no terminator, so the argument must be at least four
    // characters long.
    BigEndian& tag(const char* four) {
        bytes.insert(bytes.end(), four, four + 4);
        return *this;
    }
    // Most significant byte first: the shifts are 24, 16, 8 and 0, so 12 is written as 00 00 00
    // 0C.
    BigEndian& u32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    // Writes the IEEE bit pattern, not a converted number: 0.5f has the bits 3F000000 and becomes
    // 3F 00 00 00. The memcpy gets at the bits without breaking the aliasing rules.
    BigEndian& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // A fixed field of 28 bytes padded with zeros. At most 27 characters are copied, so the last
    // byte stays zero and the field can be read as a C string; "short" takes 5 bytes and leaves 23
    // zeros.
    BigEndian& name(const std::string& text) {
        std::vector<uint8_t> field(28, 0);
        std::memcpy(field.data(), text.data(), std::min<size_t>(text.size(), 27));
        bytes.insert(bytes.end(), field.begin(), field.end());
        return *this;
    }
    BigEndian& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // 'CcnK' and its byte count in front of everything written so far.
    std::vector<uint8_t> block() const {
        // The count leaves out the eight bytes of the tag and the count itself. A values program
        // with 11 parameters has 4 + 16 + 28 + 44 = 92 bytes here, so the block is 100 bytes long
        // and its count says 92. The builder itself is unchanged.
        BigEndian out;
        out.tag("CcnK").u32(static_cast<uint32_t>(bytes.size()));
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        return out.bytes;
    }
};

// Reads four bytes as a big-endian number without a bounds check, so callers first assert that the
// file is long enough. Each byte is widened to uint32_t before the shift, because a byte promoted
// to int could overflow when shifted by 24.
uint32_t fieldAt(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
           (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

// Takes four bytes as they are, zeros included. Like fieldAt, it needs at + 4 bytes to be present.
std::string tagAt(const std::vector<uint8_t>& bytes, size_t at) {
    return std::string(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at) + 4);
}

// A fresh TarnComp in the test host, with the values of each program.
struct Programs {
    // names[p] and values[p] belong to the same program p; values[p] is in parameter index order.
    std::vector<std::string> names;
    std::vector<std::vector<float>> values;
    int32_t uniqueId = 0;
};

// Takes the expected values from the module itself instead of a table in the test, so they follow
// the module when its programs change. Each program must be selected before its name and
// parameters are read. The host is declared after the module and is therefore destroyed before it.
Programs factoryPrograms() {
    testhost::LoadError error = testhost::LoadError::None;
    auto module = testhost::Module::open(kModule, error);
    auto host = testhost::Instance::create(*module, testhost::HostScript{}, error);
    Programs programs;
    programs.uniqueId = host->effect()->uniqueID;
    for (int32_t p = 0; p < host->numPrograms(); ++p) {
        host->setProgram(p);
        programs.names.push_back(host->programName(p));
        std::vector<float> values;
        for (int32_t i = 0; i < host->numParameters(); ++i) values.push_back(host->getParameter(i));
        programs.values.push_back(values);
    }
    return programs;
}

// One set of settings is saved as raw state, bank and program, and rendered directly. The files
// are checked against fixed offsets, then loaded again and rendered, and the result must equal the
// direct render sample for sample.
TEST(RenderPresets, ProgramAndBankFilesCarryTheChunkAndRoundTrip) {
    TempDir dir;
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.3);
    ASSERT_TRUE(rendertest::writeAudio(dir.file("in.wav"), input, kFloatWav));
    const std::vector<std::string> settings = {"--plugin",      kModule, "--program",
                                               "Drum Bus Glue", "--set", "threshold=3",
                                               "--set",         "mix=70"};
    std::vector<std::string> save = settings;
    // The bank while rendering, the program file alone; the extension's case does not matter.
    save.insert(save.end(),
                {"--save-state", "s.state", "--save-preset", "All.FXB", "in.wav", "direct.wav"});
    // Two runs, since each names one --save-preset file. The first also renders direct.wav, the
    // signal the later renders are held to; the second has no audio files and just saves.
    runOk(save, dir);
    std::vector<std::string> saveProgram = settings;
    saveProgram.insert(saveProgram.end(), {"--save-preset", "One.fxp"});
    runOk(saveProgram, dir);

    const std::vector<uint8_t> state = readBytes(dir.file("s.state"));
    const std::vector<uint8_t> program = readBytes(dir.file("One.fxp"));
    const std::vector<uint8_t> bank = readBytes(dir.file("All.FXB"));
    // These are the offsets where the chunk starts: 60 is a 28-byte header, a 28-byte name and a
    // 4-byte chunk size; 160 is a 156-byte header and a 4-byte chunk size. Asserting them first
    // keeps the reads below in range.
    ASSERT_GE(program.size(), 60u);
    ASSERT_GE(bank.size(), 160u);
    // The published layout, field by field.
    EXPECT_EQ(tagAt(program, 0), "CcnK");
    // The count covers what follows it, so it is eight less than the file size.
    EXPECT_EQ(fieldAt(program, 4), program.size() - 8);
    EXPECT_EQ(tagAt(program, 8), "FPCh");
    EXPECT_EQ(fieldAt(program, 12), 1u);
    EXPECT_EQ(tagAt(program, 16), "Vrzk");
    EXPECT_EQ(fieldAt(program, 24), 12u) << "parameters";
    // The name is read up to its first zero byte, which the padding of the 28-byte field supplies.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&program[28])), "Drum Bus Glue");
    EXPECT_EQ(fieldAt(program, 56), state.size());
    // The chunk inside the preset must be the same bytes as the raw state saved by the other run
    // with the same settings. The size check on the next line rules out anything after it.
    EXPECT_TRUE(std::equal(state.begin(), state.end(), program.begin() + 60));
    EXPECT_EQ(program.size(), 60 + state.size());

    EXPECT_EQ(tagAt(bank, 0), "CcnK");
    EXPECT_EQ(fieldAt(bank, 4), bank.size() - 8);
    EXPECT_EQ(tagAt(bank, 8), "FBCh");
    EXPECT_EQ(tagAt(bank, 16), "Vrzk");
    EXPECT_EQ(fieldAt(bank, 24), 7u) << "programs";
    // Programs count from zero, so "Drum Bus Glue" is the third of the seven.
    EXPECT_EQ(fieldAt(bank, 28), 2u) << "the current program";
    EXPECT_EQ(fieldAt(bank, 156), state.size());
    EXPECT_TRUE(std::equal(state.begin(), state.end(), bank.begin() + 160));

    const Audio direct = readAudio(dir.file("direct.wav"));
    // The direct render did not have volume=9. An exact match therefore needs the loaded preset to
    // replace what --set gave, for the program form as well as the bank form.
    for (const std::string file : {"One.fxp", "All.FXB"}) {
        runOk({"--plugin", kModule, "--set", "volume=9", "--load-preset", file, "in.wav", "r.wav"},
              dir);
        EXPECT_EQ(firstDifference(readAudio(dir.file("r.wav")), direct, 0.0f), -1) << file;
    }
    // The raw state file is what it always was: the chunk alone.
    runOk({"--plugin", kModule, "--load-state", "s.state", "in.wav", "r.wav"}, dir);
    EXPECT_EQ(firstDifference(readAudio(dir.file("r.wav")), direct, 0.0f), -1);
}

TEST(RenderPresets, ParameterListFormsAreRead) {
    TempDir dir;
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.3);
    ASSERT_TRUE(rendertest::writeAudio(dir.file("in.wav"), input, kFloatWav));
    const Programs programs = factoryPrograms();
    // Guards the indices 1, 3 and 5 used below.
    ASSERT_EQ(programs.values.size(), 7u);

    // One program as values: "Parallel Smash" while program 0 stays selected.
    BigEndian fxp;
    // Field order: form, version, plug-in id, a second version field, parameter count, name. With
    // the leading tag and count the name starts at byte 28 and the values at byte 56, so twelve
    // values make a file of 104 bytes.
    fxp.tag("FxCk")
        .u32(1)
        .u32(static_cast<uint32_t>(programs.uniqueId))
        .u32(1)
        .u32(static_cast<uint32_t>(programs.values[3].size()))
        .name("Smash by values");
    for (float v : programs.values[3]) fxp.f32(v);
    rendertest::writeBytes(dir.file("values.fxp"), fxp.block());
    runOk({"--plugin", kModule, "--load-preset", "values.fxp", "in.wav", "a.wav"}, dir);
    // The same program chosen by index gives the expected sound. The name in the file differs from
    // the factory one, so the match cannot come from looking the program up by name.
    runOk({"--plugin", kModule, "--program", "3", "in.wav", "b.wav"}, dir);
    EXPECT_EQ(firstDifference(readAudio(dir.file("a.wav")), readAudio(dir.file("b.wav")), 0.0f),
              -1);

    // A bank of values, version 1 (no current program): program 0 is selected after it.
    BigEndian fxb;
    // Two programs follow. The 128 zeros fill the header up to byte 156, where the first entry
    // starts; they also cover byte 28, which holds the current program in the bank form checked
    // above.
    fxb.tag("FxBk").u32(1).u32(static_cast<uint32_t>(programs.uniqueId)).u32(1).u32(2).zeros(128);
    // The order 5, 1 is deliberate for the check: entry 0 carries factory program 5, so the render
    // matches "--program 5" if the first entry went into program 0 and that program is selected.
    for (int p : {5, 1}) {
        BigEndian entry;
        entry.tag("FxCk")
            .u32(1)
            .u32(static_cast<uint32_t>(programs.uniqueId))
            .u32(1)
            .u32(static_cast<uint32_t>(programs.values[p].size()))
            .name(programs.names[p]);
        for (float v : programs.values[p]) entry.f32(v);
        // Each entry is a complete block with its own tag and count, nested inside the bank's
        // block.
        const std::vector<uint8_t> block = entry.block();
        fxb.bytes.insert(fxb.bytes.end(), block.begin(), block.end());
    }
    rendertest::writeBytes(dir.file("values.fxb"), fxb.block());
    runOk({"--plugin", kModule, "--load-preset", "values.fxb", "in.wav", "c.wav"}, dir);
    runOk({"--plugin", kModule, "--program", "5", "in.wav", "d.wav"}, dir);
    EXPECT_EQ(firstDifference(readAudio(dir.file("c.wav")), readAudio(dir.file("d.wav")), 0.0f),
              -1);
}

TEST(RenderPresets, PluginWithoutChunksIsSavedAsParameterValues) {
    const std::string zam = "/usr/lib/vst/ZamCompX2-vst.so";
    // readBytes gives an empty vector for a file it cannot open, so this skips the test on
    // machines without the plug-in.
    if (readBytes(zam).empty()) GTEST_SKIP() << zam << " is not installed";
    TempDir dir;
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.3);
    ASSERT_TRUE(rendertest::writeAudio(dir.file("in.wav"), input, kFloatWav));
    runOk({"--plugin", zam, "--set-normalized", "Threshold=0.3", "--set-normalized", "Ratio=0.6",
           "--save-preset", "z.fxp", "in.wav", "direct.wav"},
          dir);
    runOk({"--plugin", zam, "--set-normalized", "Threshold=0.3", "--set-normalized", "Ratio=0.6",
           "--save-preset", "z.fxb"},
          dir);
    const std::vector<uint8_t> program = readBytes(dir.file("z.fxp"));
    const std::vector<uint8_t> bank = readBytes(dir.file("z.fxb"));
    // 56 bytes of header and name, then nine floats of four bytes: 92 bytes in all, with no chunk
    // size field as in the chunk form.
    ASSERT_EQ(program.size(), 56u + 9 * 4) << "nine parameters";
    EXPECT_EQ(tagAt(program, 8), "FxCk");
    EXPECT_EQ(fieldAt(program, 24), 9u);
    EXPECT_EQ(tagAt(bank, 8), "FxBk");
    EXPECT_EQ(fieldAt(bank, 24), 1u) << "one program";
    // 156 bytes of bank header, then the program as it is in its own file.
    ASSERT_EQ(bank.size(), 156u + program.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), bank.begin() + 156));

    const Audio direct = readAudio(dir.file("direct.wav"));
    // The load runs pass no --set-normalized, so both changed parameters have to come from the
    // file.
    for (const std::string file : {"z.fxp", "z.fxb"}) {
        runOk({"--plugin", zam, "--load-preset", file, "in.wav", "r.wav"}, dir);
        EXPECT_EQ(firstDifference(readAudio(dir.file("r.wav")), direct, 0.0f), -1) << file;
    }
}

// Compares the shipped bank with the module's own programs, then loads it over altered programs
// and writes it out again. If the module's factory programs change, the bank file has to be built
// anew for this to pass.
TEST(RenderPresets, FactoryBankIsBuiltFromTheModuleAndRestoresEveryProgramExactly) {
    const std::vector<uint8_t> bytes = readBytes(kFactoryBank);
    ASSERT_FALSE(bytes.empty()) << kFactoryBank;
    const render::FxPreset bank = render::readFxPreset(bytes, kFactoryBank);
    const Programs programs = factoryPrograms();
    EXPECT_EQ(bank.form, render::FxPreset::Form::BankValues);
    EXPECT_EQ(bank.pluginId, programs.uniqueId);
    ASSERT_EQ(bank.programs.size(), 7u);
    for (size_t p = 0; p < bank.programs.size(); ++p) {
        EXPECT_EQ(bank.programs[p].name, programs.names[p]);
        // Asserted before the inner loop, which indexes both vectors with the same i.
        ASSERT_EQ(bank.programs[p].values.size(), programs.values[p].size());
        for (size_t i = 0; i < programs.values[p].size(); ++i) {
            // Comparing bits is stricter than ==, which would take 0.0 and -0.0 as equal.
            uint32_t a, b;
            std::memcpy(&a, &bank.programs[p].values[i], 4);
            std::memcpy(&b, &programs.values[p][i], 4);
            EXPECT_EQ(a, b) << "program " << p << " parameter " << i;
        }
    }

    // Loaded into an instance whose every program was changed, each program
    // holds the bank's values again, bit for bit.
    std::unique_ptr<render::PluginSession> session = render::PluginSession::open(kModule);
    testhost::Instance& host = session->host();
    // Overwrites the parameters of each program, so a program that the load leaves out shows up in
    // the read-back further down.
    for (int32_t p = 0; p < host.numPrograms(); ++p) {
        host.setProgram(p);
        for (int32_t i = 0; i < host.numParameters(); ++i) host.setParameter(i, 0.37f);
    }
    // Leaves a program other than 0 selected, with one more value changed, so that finding program
    // 0 selected afterwards is the work of loadPreset.
    host.setProgram(4);
    host.setParameter(1, 0.01f);
    session->loadPreset(bank, kFactoryBank);
    // The bank's current program is selected with its values, bit for bit.
    EXPECT_EQ(host.program(), 0);
    for (int32_t i = 0; i < host.numParameters(); ++i) {
        const float value = host.getParameter(i);
        EXPECT_EQ(std::memcmp(&value, &bank.programs[0].values[static_cast<size_t>(i)], 4), 0)
            << "parameter " << i;
    }
    // Serialising what the plug-in now holds checks all programs at once, with their names and
    // header fields, and not just the selected one examined above.
    const render::FxPreset again = session->programsAsValueBank();
    EXPECT_EQ(render::writeFxPreset(again), bytes) << "the bank reads back as the same file";
}

// Makes one valid file of each kind and derives damaged ones from them. Each case must exit with
// 1, name the file and the reason in a single line on stderr, print nothing on stdout and leave no
// output audio.
TEST(RenderPresets, FilesThatDoNotFitAreRefusedWithOneLine) {
    TempDir dir;
    const Audio input = rendertest::makeTestSignal(48000.0, 2, 0.1);
    ASSERT_TRUE(rendertest::writeAudio(dir.file("in.wav"), input, kFloatWav));
    runOk({"--plugin", kModule, "--save-preset", "good.fxp"}, dir);
    runOk({"--plugin", kModule, "--save-preset", "good.fxb"}, dir);
    runOk({"--plugin", kDelayFixture, "--save-preset", "other.fxp"}, dir);
    const std::vector<uint8_t> good = readBytes(dir.file("good.fxp"));
    const std::vector<uint8_t> goodBank = readBytes(dir.file("good.fxb"));
    // The patches reach up to byte 63 of the program, and the cuts are meant to shorten the files,
    // so both must be longer than that.
    ASSERT_GT(good.size(), 64u);
    ASSERT_GT(goodBank.size(), 164u);
    // Writes the file and hands back its name, so a variant can be created inside the table of
    // cases. All of them exist once that table is initialised, before the loop starts.
    const auto variant = [&](const std::string& name, std::vector<uint8_t> bytes) {
        rendertest::writeBytes(dir.file(name), bytes);
        return name;
    };
    // Takes the bytes by value, as cut does, so good and goodBank stay intact for the next
    // variant.
    const auto patched = [](std::vector<uint8_t> bytes, size_t at, const char* four) {
        std::memcpy(&bytes[at], four, 4);
        return bytes;
    };
    const auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    BigEndian shortValues;  // a values program with 11 of TarnComp's 12 parameters
    // The id is copied from the good file at byte 16, so these files get past the check for
    // another plug-in and fail on their values.
    shortValues.tag("FxCk").u32(1).u32(fieldAt(good, 16)).u32(1).u32(11).name("short");
    for (int i = 0; i < 11; ++i) shortValues.f32(0.5f);
    BigEndian nanValues;  // twelve values, one of them NaN
    nanValues.tag("FxCk").u32(1).u32(fieldAt(good, 16)).u32(1).u32(12).name("nan");
    for (int i = 0; i < 12; ++i) nanValues.f32(i == 4 ? std::nanf("") : 0.5f);

    struct Case {
        // file is the preset to load; says is a piece of text that must appear in the error line.
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {"other.fxp", "is for another plug-in: its id is 'RdFx'"},
        {variant("magic.fxp", patched(good, 0, "CcnX")), "does not start with 'CcnK'"},
        {variant("form.fxp", patched(good, 8, "FxQQ")), "is of no known form"},
        {variant("empty.fxp", {}), "is empty"},
        {variant("head.fxp", cut(good, 6)), "is truncated"},
        {variant("half.fxp", cut(good, good.size() / 2)), "is truncated"},
        {variant("last.fxp", cut(good, good.size() - 1)), "is truncated"},
        {variant("bankhead.fxb", cut(goodBank, 100)), "is truncated"},
        {variant("bankchunk.fxb", cut(goodBank, goodBank.size() - 3)), "is truncated"},
        // The byte count says the file is shorter than it is; the chunk runs past it.
        {variant("count.fxp",
                 [&] {
                     std::vector<uint8_t> b = good;
                     b[7] = static_cast<uint8_t>(b[7] - 10);
                     return b;
                 }()),
         "is truncated"},
        {variant("short.fxp", shortValues.block()), "holds 11 parameter values"},
        {variant("nan.fxp", nanValues.block()), "not a number from 0 to 1"},
        {variant("junkchunk.fxp",
                 [&] {
                     std::vector<uint8_t> b = good;
                     // Byte 60 is the start of the chunk. The container around it stays well
                     // formed, so the refusal has to come from handing the chunk to the plug-in
                     // and not from reading the file.
                     std::memcpy(&b[60], "JUNK", 4);
                     return b;
                 }()),
         "refused the preset"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> args = {"--plugin", kModule,  "--load-preset",
                                               c.file,     "in.wav", "out.wav"};
        const RunResult run = runRenderer(args, dir.path());
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << describe(args, run);
        EXPECT_NE(run.err.find(c.file), std::string::npos) << describe(args, run);
        EXPECT_EQ(rendertest::lineCount(run.err), 1) << describe(args, run);
        EXPECT_TRUE(run.out.empty()) << describe(args, run);
        // A missing file and an empty one both read as zero bytes. All cases share the name
        // out.wav, so a file left by one case would also fail those after it.
        EXPECT_EQ(readBytes(dir.file("out.wav")).size(), 0u) << "nothing rendered: " << c.file;
    }
    // No file good.state is ever written here: the extension alone decides. This is a usage error
    // with exit code 2, unlike the 1 for a preset that was read and refused.
    const RunResult noExtension =
        runRenderer({"--plugin", kModule, "--load-preset", "good.state"}, dir.path());
    EXPECT_EQ(noExtension.exitCode, 2);
    EXPECT_NE(noExtension.err.find(".fxp (one program) or .fxb"), std::string::npos);
}

}  // namespace
