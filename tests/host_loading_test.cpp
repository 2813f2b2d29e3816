// Loading and creation: the test host's loader errors, zor::createEffect's
// refusals, and the requests a plug-in makes to its host while it is
// created, processes and is closed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "framework/allocation_failures.h"
#include "framework/denormal_guard.h"
#include "framework/plugin.h"
#include "host/vst_host.h"
#include "support/module_path.h"
#include "support/test_plugin.h"

namespace {

using testhost::HostScript;
using testhost::Instance;
using testhost::LoadError;
using testhost::Module;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so the full text is on disk before the path is returned. A file already there under that
// name is overwritten, and the caller has to remove it.
std::string writeTextFile(const std::string& name, const std::string& contents) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path) << contents;
    return path;
}

struct ModuleFailureCase {
    const char* label;
    std::string path;
    LoadError expected;
};

TEST(ModuleOpen, ReportsEachKindOfUnloadableFile) {
    // The file has a library's extension but no ELF content, so the loader has to judge by what is
    // inside. The directory case below likewise exists on disk, yet expects NotSharedLibrary
    // rather than FileNotFound.
    const std::string textFile =
        writeTextFile("tarncomp_not_a_library.so", "This is a text file, not an ELF object.\n");
    const std::vector<ModuleFailureCase> cases = {
        {"missing file", testing::TempDir() + "tarncomp_no_such_module.so",
         LoadError::FileNotFound},
        {"text file", textFile, LoadError::NotSharedLibrary},
        {"directory", testing::TempDir(), LoadError::NotSharedLibrary},
        {"library without entry point", TARNCOMP_FIXTURE_NO_ENTRY, LoadError::NoEntryPoint},
    };
    for (const ModuleFailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both results are declared afresh for each case. No case expects None, so an open that
        // failed without setting the error would be noticed, and text left over from an earlier
        // case can't satisfy the check on detail.
        LoadError error = LoadError::None;
        std::string detail;
        std::unique_ptr<Module> module = Module::open(c.path, error, &detail);
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(error, c.expected);
        EXPECT_FALSE(detail.empty());
    }
    std::remove(textFile.c_str());
}

TEST(ModuleOpen, ABareFileNameMeansTheFileInTheCurrentFolder) {
    // A text file that shares its name with a system library: the loader
    // must be pointed at this file, not at the library of the same name in
    // its search path (which would load and then lack an entry point).
    const std::string folder = testing::TempDir();
    const std::string textFile = writeTextFile("libm.so.6", "not a library\n");
    char previous[4096];
    // The working directory belongs to the whole process, so the old one is saved first. If it
    // can't be read, the test stops before anything has been changed.
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    LoadError error = LoadError::None;
    std::unique_ptr<Module> module = Module::open("libm.so.6", error);
    // Restoring the folder and deleting the file come before the checks on the result, and this is
    // an EXPECT rather than an ASSERT, so the file is deleted even if going back fails.
    EXPECT_EQ(chdir(previous), 0);
    std::remove(textFile.c_str());
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(error, LoadError::NotSharedLibrary);
}

TEST(ModuleOpen, FindsTheEntryPointOfTheBuiltModule) {
    // Starting from an error value shows that a successful open resets it to None. Starting from
    // None would prove nothing.
    LoadError error = LoadError::FileNotFound;
    std::unique_ptr<Module> module = Module::open(testsupport::modulePath(), error);
    ASSERT_NE(module, nullptr) << testhost::describe(error);
    EXPECT_EQ(error, LoadError::None);
    EXPECT_STREQ(module->entryName(), "VSTPluginMain");
    EXPECT_NE(module->entry(), nullptr);
    EXPECT_EQ(module->path(), testsupport::modulePath());
}

TEST(InstanceCreate, RefusesAModuleWhoseDescriptorLacksTheMagic) {
    LoadError error = LoadError::None;
    std::unique_ptr<Module> module = Module::open(TARNCOMP_FIXTURE_BAD_MAGIC, error);
    // Loading has to succeed here: the fixture has an entry point, and its bad magic only shows
    // once Instance::create calls it and inspects the returned descriptor.
    ASSERT_NE(module, nullptr) << testhost::describe(error);
    std::unique_ptr<Instance> instance = Instance::create(*module, HostScript{}, error);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(error, LoadError::BadMagic);
}

TEST(InstanceCreate, AVersionAnswerOfZeroGivesNoDescriptor) {
    LoadError error = LoadError::None;
    std::unique_ptr<Module> module = Module::open(testsupport::modulePath(), error);
    ASSERT_NE(module, nullptr);
    HostScript script;
    // A zero version makes zor::createEffect return null before it constructs a plug-in, and
    // Instance::create reports that null as NullDescriptor.
    script.versionAnswer = 0;
    std::unique_ptr<Instance> instance = Instance::create(*module, script, error);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(error, LoadError::NullDescriptor);
}

TEST(InstanceCreate, CreationAndCloseAskTheHostOnlyForItsVersion) {
    LoadError error = LoadError::None;
    std::unique_ptr<Module> module = Module::open(testsupport::modulePath(), error);
    ASSERT_NE(module, nullptr);
    std::unique_ptr<Instance> instance = Instance::create(*module, HostScript{}, error);
    ASSERT_NE(instance, nullptr) << testhost::describe(error);
    // createEffect leaves the user field null, so a value here shows that the test host has
    // claimed it for its own Instance pointer.
    EXPECT_EQ(instance->effect()->user, instance.get());
    instance->close();
    // After close the descriptor must no longer be used, so the Instance drops its pointer. The
    // Instance itself lives on, and its counts can still be read.
    EXPECT_EQ(instance->effect(), nullptr);
    const testhost::CallbackCounts& counts = instance->counts();
    EXPECT_EQ(counts.versionQueries, 1);
    // Counts don't go below zero, so a zero sum means that each of them is zero.
    EXPECT_EQ(counts.timeRequests + counts.automations + counts.processEvents + counts.other, 0);
}

TEST(InstanceCreate, ANullCallbackSkipsTheVersionQueryAndEveryLaterRequest) {
    LoadError error = LoadError::None;
    std::unique_ptr<Module> module = Module::open(testsupport::modulePath(), error);
    ASSERT_NE(module, nullptr);
    HostScript script;
    script.passNullCallback = true;
    script.versionAnswer = 0;  // would refuse the plug-in if it were asked
    std::unique_ptr<Instance> instance = Instance::create(*module, script, error);
    ASSERT_NE(instance, nullptr) << testhost::describe(error);

    // 4096 frames in blocks of 512 make 8 blocks. The signal is processed twice, which gives the
    // 16 blocks expected at the end.
    std::vector<float> input(4096, 0.5f);
    std::vector<float> left(input.size()), right(input.size());
    instance->setMains(true);
    instance->processStereo(input.data(), input.data(), left.data(), right.data(),
                            static_cast<int64_t>(input.size()), 512);
    // The program change between the two runs also covers requests that new settings might
    // trigger. With a null callback, an unguarded request would call through a null pointer, so
    // reaching the end matters as much as the zero counts.
    instance->setProgram(3);
    instance->processStereo(input.data(), input.data(), left.data(), right.data(),
                            static_cast<int64_t>(input.size()), 512);
    const testhost::CallbackCounts& counts = instance->counts();
    EXPECT_EQ(counts.versionQueries + counts.timeRequests + counts.automations +
                  counts.processEvents + counts.other,
              0);
    EXPECT_EQ(instance->blocksProcessed(), 16);
}

// A VST 2 module from the distribution that exports only "main", the name
// older modules use (scripts/setup-deps.sh installs such peers). A cross
// build cannot load them, so it has no such test rather than one that
// always skips.
#ifndef TARNCOMP_CROSS_BUILD
TEST(ThirdPartyModule, LoadsThroughTheOldEntryPointName) {
    // Declared outside the loops so that the module found stays loaded for the rest of the test.
    // Candidates that don't match are released at the end of their iteration.
    std::unique_ptr<Module> module;
    for (const char* directory : {"/usr/lib/lxvst", "/usr/lib/vst"}) {
        DIR* listing = opendir(directory);
        // A folder that doesn't exist is normal and just moves the search on to the next one.
        if (listing == nullptr) continue;
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // The length test comes first because size() - 3 would wrap around for names shorter
            // than three characters. It also demands at least one character before the extension:
            // "a.so" has length 4 and is compared from position 1, while a bare ".so" is skipped.
            if (name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
            LoadError error = LoadError::None;
            std::unique_ptr<Module> candidate =
                Module::open(std::string(directory) + "/" + name, error);
            // The conversion to std::string compares the text rather than two pointers. A module
            // found under another entry name is passed over, since it would not exercise the
            // fallback to the old one.
            if (candidate != nullptr && std::string(candidate->entryName()) == "main") {
                module = std::move(candidate);
                break;
            }
        }
        // The break above leaves only the inner loop, so the listing is closed whether or not a
        // module was found.
        closedir(listing);
        if (module != nullptr) break;
    }
    if (module == nullptr) GTEST_SKIP() << "no VST 2 module exporting only main is installed";
    SCOPED_TRACE(module->path());

    // Some modules switch the calling thread to flush-to-zero and leave it
    // so; keep that from leaking into the tests that run after this one.
    struct ControlWordRestorer {
        // The control word is read when restorer is created, before the plug-in exists. As
        // instance is declared later it is destroyed earlier, so the word is put back after the
        // plug-in's last code has run, also when an ASSERT leaves the test early.
        zor::FpControlWord saved = zor::readFpControl();
        ~ControlWordRestorer() { zor::writeFpControl(saved); }
    } restorer;

    LoadError error = LoadError::None;
    std::unique_ptr<Instance> instance = Instance::create(*module, HostScript{}, error);
    ASSERT_NE(instance, nullptr) << testhost::describe(error);
    EXPECT_EQ(instance->effect()->magic, vst2::kEffectMagic);
    // Another maker's plug-in may ask for the version more than once, so this is a lower bound and
    // not the exact 1 expected of the built module.
    EXPECT_GE(instance->counts().versionQueries, 1);
    EXPECT_FALSE(instance->effectName().empty());

    const int32_t inputs = instance->effect()->numInputs;
    const int32_t outputs = instance->effect()->numOutputs;
    // These limits keep a nonsensical channel count from turning into a huge allocation below.
    ASSERT_LE(inputs, 16);
    ASSERT_LE(outputs, 16);
    constexpr int32_t kFrames = 256;
    // One buffer per channel, inputs first and outputs after them. With 2 inputs and 2 outputs,
    // pointers 0 and 1 are inputs, and pointers.data() + inputs starts the outputs at 2.
    std::vector<std::vector<float>> buffers(static_cast<size_t>(inputs + outputs),
                                            std::vector<float>(kFrames, 0.25f));
    std::vector<float*> pointers;
    // The loop takes references, because pointers into copies would dangle. They stay valid as
    // long as buffers is not resized.
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    // Sample rate and block size are set while the plug-in is still switched off, as VST 2 hosts
    // do, so that it can prepare for them when the mains go on.
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(kFrames);
    instance->setMains(true);
    instance->process(pointers.data(), pointers.data() + inputs, kFrames);
    instance->setMains(false);
    EXPECT_EQ(instance->blocksProcessed(), 1);
    instance->close();
}
#endif  // TARNCOMP_CROSS_BUILD

// --- zor::createEffect without a module ----------------------------------

int gFactoryCalls = 0;

zor::Plugin* countingFactory() {
    // The count lives in a global, so each test that checks it has to reset it first.
    ++gFactoryCalls;
    return new testsupport::TestPlugin(testsupport::TestPluginConfig{});
}
// A constructor during which an allocation failed: the module's operator new
// records the failure and completes the object from its reserve.
bool gIncompleteDestroyed = false;
zor::Plugin* constructedAfterAFailedAllocation() {
    testsupport::TestPluginConfig config;
    // The plug-in reports its destruction through this flag, which is how a test can tell that
    // createEffect deleted the rejected object.
    config.destroyed = &gIncompleteDestroyed;
    auto* plugin = new testsupport::TestPlugin(config);
    // The pointer returned is valid, so createEffect can't detect this failure by a null check and
    // has to consult the recorded one.
    zor::noteAllocationFailure();
    return plugin;
}
zor::Plugin* returningNull() {
    return nullptr;
}

// Only the version query gets the given answer; every other opcode gets 0.
intptr_t answerVersion(intptr_t version, int32_t opcode) {
    return opcode == vst2::audioMasterVersion ? version : 0;
}
intptr_t refusingHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return answerVersion(0, opcode);
}
intptr_t ancientHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    // 1 is the smallest positive version, which shows that createEffect rejects only zero and sets
    // no higher minimum.
    return answerVersion(1, opcode);
}

TEST(CreateEffect, RefusesBeforeConstructingWhenTheHostAnswersZero) {
    gFactoryCalls = 0;
    EXPECT_EQ(zor::createEffect(&refusingHost, &countingFactory), nullptr);
    EXPECT_EQ(gFactoryCalls, 0);
}

TEST(CreateEffect, TurnsConstructionFailuresIntoANullDescriptor) {
    struct Case {
        const char* label;
        zor::PluginFactory factory;
    };
    for (const Case& c : {Case{"failed allocation", &constructedAfterAFailedAllocation},
                          Case{"null object", &returningNull}, Case{"no factory", nullptr}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(zor::createEffect(&ancientHost, c.factory), nullptr);
        // A null callback skips the version query, so the same failures must also be caught on
        // that path.
        EXPECT_EQ(zor::createEffect(nullptr, c.factory), nullptr);
    }
    // The incomplete object is not leaked, and an earlier failure does not
    // refuse the next creation.
    gIncompleteDestroyed = false;
    EXPECT_EQ(zor::createEffect(&ancientHost, &constructedAfterAFailedAllocation), nullptr);
    EXPECT_TRUE(gIncompleteDestroyed);
    // This creation follows directly on a recorded allocation failure, so it succeeds only if that
    // record does not carry over.
    vst2::AEffect* effect = zor::createEffect(&ancientHost, &countingFactory);
    ASSERT_NE(effect, nullptr);
    // There is no Instance here to close the effect, so the test sends effClose itself to release
    // the plug-in.
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST(CreateEffect, AcceptsAnyNonZeroVersionAndLinksPluginAndDescriptor) {
    gFactoryCalls = 0;
    vst2::AEffect* effect = zor::createEffect(&ancientHost, &countingFactory);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(gFactoryCalls, 1);
    // The field is a void pointer, so it must hold exactly a zor::Plugin pointer for this cast to
    // be valid. The checks below follow the link back from the plug-in to its descriptor.
    auto* plugin = static_cast<zor::Plugin*>(effect->object);
    EXPECT_EQ(zor::bindingOf(*plugin)->effect, effect);
    EXPECT_EQ(zor::bindingOf(*plugin)->hostCallback, &ancientHost);
    EXPECT_EQ(effect->user, nullptr);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST(CreateEffect, FillsTheDescriptorFromThePlugin) {
    struct Case {
        const char* label;
        // A plug-in without programs is still expected to report 1 program, not 0. Being an
        // instrument adds 256 to the flags, so 48 becomes 304.
        bool withPrograms;
        bool isSynth;
        int32_t numPrograms;
        int32_t flags;
    };
    for (const Case& c : {Case{"effect with programs", true, false, 2, 48},
                          Case{"effect without programs", false, false, 1, 48},
                          Case{"instrument", true, true, 2, 48 + 256}}) {
        SCOPED_TRACE(c.label);
        testsupport::TestPluginConfig config;
        config.withPrograms = c.withPrograms;
        config.isSynth = c.isSynth;
        // The two counts differ so that swapped input and output fields would be noticed.
        config.numInputs = 3;
        config.numOutputs = 5;
        std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
        ASSERT_NE(instance, nullptr);
        const vst2::AEffect& effect = *instance->effect();
        EXPECT_EQ(effect.magic, vst2::kEffectMagic);
        EXPECT_EQ(effect.numPrograms, c.numPrograms);
        EXPECT_EQ(effect.numParams, testsupport::kNumTestParams);
        EXPECT_EQ(effect.numInputs, 3);
        EXPECT_EQ(effect.numOutputs, 5);
        EXPECT_EQ(effect.flags, c.flags);
        EXPECT_EQ(effect.initialDelay, 7);
        EXPECT_EQ(effect.ioRatio, 1.0f);
        EXPECT_EQ(effect.uniqueID, vst2::fourCharCode('T', 's', 't', 'P'));
        EXPECT_EQ(effect.version, 42);
        // Only processReplacing is offered; the accumulating and the double precision entries stay
        // null.
        EXPECT_EQ(effect.process, nullptr);
        EXPECT_EQ(effect.processDoubleReplacing, nullptr);
        EXPECT_NE(effect.processReplacing, nullptr);
        EXPECT_EQ(effect.resvd1, 0);
        EXPECT_EQ(effect.resvd2, 0);
        EXPECT_EQ(effect.realQualities, 0);
        EXPECT_EQ(effect.offQualities, 0);
        for (char byte : effect.future) EXPECT_EQ(byte, 0);
    }
}

// --- The test host's own bookkeeping ---------------------------------------

TEST(TestHost, ProcessStereoSplitsALongSignalIntoBlocks) {
    testsupport::TestPluginConfig config;
    config.outputGain = 2.0f;
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
    ASSERT_NE(instance, nullptr);
    constexpr int64_t kFrames = 1000;
    std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    // Every frame has its own value and the right channel is the negative of the left, so a wrong
    // offset between blocks or swapped channels would show. Whole numbers this small are exact in
    // a float, also when doubled, which allows the exact comparison below.
    for (int64_t i = 0; i < kFrames; ++i) {
        left[static_cast<size_t>(i)] = static_cast<float>(i);
        right[static_cast<size_t>(i)] = -static_cast<float>(i);
    }
    instance->processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), kFrames,
                            300);

    const testsupport::TestPlugin& plugin = testsupport::testPluginOf(*instance);
    ASSERT_EQ(plugin.blocks.size(), 4u);
    // 1000 frames in blocks of 300 leave three full blocks and a last one of 100, which must be
    // neither padded nor dropped.
    const int32_t expectedSizes[] = {300, 300, 300, 100};
    for (size_t b = 0; b < 4; ++b) EXPECT_EQ(plugin.blocks[b].block.numSamples, expectedSizes[b]);
    EXPECT_EQ(instance->blocksProcessed(), 4);
    for (int64_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], 2.0f * static_cast<float>(i)) << i;
        ASSERT_EQ(outRight[static_cast<size_t>(i)], -2.0f * static_cast<float>(i)) << i;
    }
}

TEST(TestHost, RecordsAutomationWithTheBlockItHappenedIn) {
    testsupport::TestPluginConfig config;
    config.automateIndex = testsupport::kGain;
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(config);
    ASSERT_NE(instance, nullptr);
    // Records are added while a block is being processed. Room for 65536 of them is reserved up
    // front, so the vector need not allocate during processing until it is full.
    EXPECT_GE(instance->automation().capacity(), size_t{1} << 16);

    std::vector<float> buffer(64, 0.0f);
    // Both channels, and input and output alike, share one buffer. That is enough here because
    // only the automation records are checked, not the audio.
    float* channels[2] = {buffer.data(), buffer.data()};
    for (int block = 0; block < 3; ++block) {
        // Blocks 0, 1 and 2 get the values 0, 0.25 and 0.5, so a record filed under the wrong
        // block would not match.
        instance->setParameter(testsupport::kGain, 0.25f * static_cast<float>(block));
        instance->process(channels, channels, 64);
    }
    const std::vector<testhost::AutomationRecord>& records = instance->automation();
    ASSERT_EQ(records.size(), 3u);
    for (int32_t block = 0; block < 3; ++block) {
        EXPECT_EQ(records[static_cast<size_t>(block)].index, testsupport::kGain);
        EXPECT_EQ(records[static_cast<size_t>(block)].value, 0.25f * static_cast<float>(block));
        EXPECT_EQ(records[static_cast<size_t>(block)].block, block);
    }
    EXPECT_EQ(instance->counts().automations, 3);
    instance->clearAutomation();
    EXPECT_TRUE(instance->automation().empty());
}

TEST(TestHost, AnswersTheTimeRequestWithACopyOfTheScript) {
    HostScript script;
    script.timeInfo.tempo = 133.0;
    script.timeInfo.flags = vst2::kVstTempoValid;
    std::unique_ptr<Instance> instance =
        testsupport::createTestInstance(testsupport::TestPluginConfig{}, script);
    ASSERT_NE(instance, nullptr);
    // The binding holds the callback and the descriptor, which lets the test call the host just as
    // the plug-in would.
    zor::EffectBinding& binding = *zor::bindingOf(testsupport::testPluginOf(*instance));
    auto* answer = reinterpret_cast<vst2::VstTimeInfo*>(
        binding.hostCallback(binding.effect, vst2::audioMasterGetTime, 0, 0x3E00, nullptr, 0.0f));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->tempo, 133.0);
    answer->tempo = 1.0;  // a plug-in scribbling on the answer changes nothing for later
    float silence[16] = {};
    float* channels[2] = {silence, silence};
    instance->process(channels, channels, 16);
    // The tempo is still 133 after the write above, so the host must fill its answer from the
    // script again for each request.
    EXPECT_EQ(testsupport::testPluginOf(*instance).blocks.at(0).block.tempo, 133.0);
    EXPECT_EQ(instance->lastTimeRequestMask(), 0x3E00);

    // The script can be changed while the instance is running, and the next request already
    // follows it. A refused request leaves the block marked as having no valid time info.
    instance->script().answerTime = false;
    instance->process(channels, channels, 16);
    EXPECT_FALSE(testsupport::testPluginOf(*instance).blocks.at(1).block.timeInfoValid);
    // One direct request and one from each of the two processed blocks make 3, so a request that
    // the host declines is counted too.
    EXPECT_EQ(instance->counts().timeRequests, 3);
}

}  // namespace
