// The factory programs as presets: listed by the preset-discovery factory
// inside the plug-in file, loaded by key through preset-load with the
// values the VST 2 module's program change gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clap_fixture.h"
#include "support/hosted_tarncomp.h"

namespace claptest {
namespace {

TEST(ClapPresets, TheSevenFactoryProgramsAreListedAndLoadAsInVst2) {
    std::string error;
    auto module = testhost::ClapModule::open(clapPath(), error);
    ASSERT_TRUE(module) << error;
    const testhost::ClapPresetListing listing = testhost::discoverPresets(*module);
    ASSERT_TRUE(listing.ok);
    ASSERT_EQ(listing.locations.size(), 1u);
    // The presets live in the plug-in file itself, so the single location has its own kind and no
    // path. Loading below therefore passes a null location.
    EXPECT_EQ(listing.locations[0].kind, clap::kPresetLocationPlugin);
    EXPECT_FALSE(listing.locations[0].hasLocation);
    EXPECT_EQ(listing.locations[0].flags, clap::kPresetIsFactoryContent);

    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    ASSERT_TRUE(vst.instance);
    ASSERT_EQ(listing.presets.size(), 7u);
    // The listing order is the program order: preset i must carry the name of VST 2 program i,
    // since the comparison goes by position.
    for (size_t i = 0; i < listing.presets.size(); ++i) {
        const testhost::ClapPreset& preset = listing.presets[i];
        EXPECT_EQ(preset.name, vst.instance->programName(static_cast<int32_t>(i)));
        EXPECT_EQ(preset.pluginIds, std::vector<std::string>{"clap:com.korvane.tarncomp"});

        // A new instance for each preset starts its counters at 0 and holds no values from the
        // preset before. The VST 2 instance is reused and steps through the programs.
        auto instance = testhost::ClapInstance::create(*module, "", error);
        ASSERT_TRUE(instance) << error;
        ASSERT_TRUE(
            instance->loadPreset(clap::kPresetLocationPlugin, nullptr, preset.loadKey.c_str()));
        // One load tells the host once that the preset was loaded and once to read the values
        // again, not once for each parameter.
        EXPECT_EQ(instance->presetsLoaded(), 1);
        EXPECT_EQ(instance->valueRescans(), 1);
        vst.instance->setProgram(static_cast<int32_t>(i));
        // Both formats save the same chunk once the program is loaded.
        std::vector<uint8_t> chunk;
        ASSERT_TRUE(instance->saveState(chunk));
        EXPECT_EQ(chunk, vst.instance->getChunk()) << preset.name;
    }
}

TEST(ClapPresets, KeysAndLocationsThatNameNoProgramAreRefused) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    struct Case {
        uint32_t kind;
        const char* location;
        const char* key;
    };
    // "7" is one past the seven programs when counted from 0, "1x" starts with a number but does
    // not end with it, and the twenty nines exceed 64 bits (about 1.8e19). In the last two rows
    // the location is at fault: a file kind, then a path given with the plug-in kind.
    const Case refused[] = {
        {clap::kPresetLocationPlugin, nullptr, "7"},
        {clap::kPresetLocationPlugin, nullptr, "-1"},
        {clap::kPresetLocationPlugin, nullptr, ""},
        {clap::kPresetLocationPlugin, nullptr, nullptr},
        {clap::kPresetLocationPlugin, nullptr, "1x"},
        {clap::kPresetLocationPlugin, nullptr, "99999999999999999999"},
        {clap::kPresetLocationFile, "/tmp/preset", "1"},
        {clap::kPresetLocationPlugin, "/tmp/preset", "1"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(hosted.instance->loadPreset(c.kind, c.location, c.key))
            << (c.key != nullptr ? c.key : "(null)");
    }
    // One error report for each of the eight rows, so a row added above changes this number too.
    EXPECT_EQ(hosted.instance->presetErrors(), 8);
    EXPECT_EQ(hosted.instance->presetsLoaded(), 0);
}

}  // namespace
}  // namespace claptest
