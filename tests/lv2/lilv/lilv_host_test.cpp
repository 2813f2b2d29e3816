// TarnComp.lv2 in lilv, the LV2 host library that Ardour and Carla use:
// discovery by URI through LV2_PATH, the port description as a host reads
// it, the latency port, the factory presets, state snapshots of a running
// instance, and a file rendered through the bundle by lv2apply. The
// expected values are written out here from the parameter table and the
// factory programs as the host must see them, not taken from the code
// that writes the description.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/vst_host.h"
#include "support/dual_render.h"
#include "support/lv2_test_host.h"

namespace {

// Each test builds a TestWorld, which loads the bundle folder and looks the plug-in up by its URI,
// and stops early if the lookup gave null. The first three tests mainly query the description,
// while the others also create a LilvInstanceRig and run audio through it. The rig owns the
// control values that the plug-in reads and writes in place, and lilv's state functions reach
// those same values by port symbol through setValue and getValue. Preset sound is compared with
// the VST 2 module, a restored snapshot with the instance it was taken from. The world has to
// outlive the rigs, states and node collections made from it.
constexpr const char* kUri = "urn:korvane:tarncomp";
constexpr uint32_t kPorts = lv2test::kPortCount;

// One lilv world that sees the build's bundle folder and nothing else.
class TestWorld {
public:
    // The plug-in pointer stays null when no bundle declares the URI, so each test asserts on it
    // before using it.
    TestWorld() {
        // This has to come before lilv_world_load_all, which reads the variable. The 1 replaces a
        // value inherited from the user's environment, so installed bundles do not get in. The
        // setting stays in the process after the world is gone.
        setenv("LV2_PATH", TARNCOMP_LV2_BUNDLES_DIR, 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, kUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        // The node served the lookup alone and can go at once. The plug-in found by it belongs to
        // the world and stays valid until the world is freed.
        lilv_node_free(uri);
    }
    // The nodes were made from the world, so they are released before it.
    ~TestWorld() {
        for (LilvNode* node : nodes_) lilv_node_free(node);
        lilv_world_free(world);
    }
    // lilv_new_uri hands over a node that the caller must free. Keeping it in nodes_ lets the
    // tests write the call inline as an argument. Callers must not free the result, since the
    // destructor does. The returned pointer survives growth of the vector, which moves the stored
    // pointers and not the nodes themselves.
    const LilvNode* node(const char* uri) {
        nodes_.push_back(lilv_new_uri(world, uri));
        return nodes_.back();
    }

    // A copy would free the same world and nodes a second time.
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    LilvWorld* world = nullptr;
    // Owned by the world, so there is nothing to free here.
    const LilvPlugin* plugin = nullptr;

private:
    std::vector<LilvNode*> nodes_;
};

// An instance made by lilv, every port connected to a buffer of its own.
struct LilvInstanceRig {
    // Starts from the defaults in the description, as a host would, then overrides are written
    // straight into control. The instance holds addresses of control and the feature list points
    // at mapFeature, so a rig must stay where it was built. The URID map is borrowed and has to
    // outlive the rig.
    LilvInstanceRig(TestWorld& lilv, lv2test::UridMap& map, double rate = 48000.0) {
        // The feature's data field is a non-const void pointer, hence the cast.
        mapFeature = {LV2_URID__map, const_cast<LV2_URID_Map*>(map.feature())};
        features[0] = &mapFeature;
        features[1] = nullptr;
        instance = lilv_plugin_instantiate(lilv.plugin, rate, features);
        // After a failed instantiation the symbol table is empty and no port is connected. Tests
        // assert on the instance before they use the rig.
        if (instance == nullptr) return;
        for (uint32_t p = 0; p < kPorts; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(lilv.plugin, p);
            LilvNode* def = nullptr;
            // Minimum and maximum are not wanted here, and null tells lilv to skip them. def stays
            // null for a port that states no default; its value then starts at 0, and
            // lilv_node_free accepts null.
            lilv_port_get_range(lilv.plugin, port, &def, nullptr, nullptr);
            control[p] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            // The symbol belongs to the plug-in and is not freed; the map keeps its own copy as
            // the key.
            symbols[lilv_node_as_string(lilv_port_get_symbol(lilv.plugin, port))] = p;
        }
        connect();
    }
    ~LilvInstanceRig() {
        if (instance != nullptr) lilv_instance_free(instance);
    }
    // Ports 0 to 3 are audio and are connected in run. From 4 on each port is tied once to its
    // slot in control, so a later write to control[p] is what the plug-in finds at its next run,
    // without another connect.
    void connect() {
        for (uint32_t p = 4; p < kPorts; ++p) lilv_instance_connect_port(instance, p, &control[p]);
    }
    // Reconnects the audio ports for each block, which lets callers walk through a long signal by
    // moving the pointers. The const_casts are needed because one connect call serves inputs and
    // outputs alike.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
        lilv_instance_connect_port(instance, 0, const_cast<float*>(inL));
        lilv_instance_connect_port(instance, 1, const_cast<float*>(inR));
        lilv_instance_connect_port(instance, 2, outL);
        lilv_instance_connect_port(instance, 3, outR);
        lilv_instance_run(instance, frames);
    }
    // The host's side of lilv's state functions: ports by symbol.
    static void setValue(const char* symbol, void* self, const void* value, uint32_t size,
                         uint32_t) {
        auto* rig = static_cast<LilvInstanceRig*>(self);
        auto found = rig->symbols.find(symbol);
        // An unknown symbol and a value that is not the size of a float are counted together, and
        // control is left as it was. The tests expect the count to be 0.
        if (found == rig->symbols.end() || size != sizeof(float)) {
            rig->unknownPorts++;
            return;
        }
        std::memcpy(&rig->control[found->second], value, sizeof(float));
        // Kept apart from control, so that a test can tell a port the state really set from one
        // that merely still holds its default.
        rig->setValues[symbol] = rig->control[found->second];
    }
    // Supplies port values when a snapshot is taken. The result points at the live slot in control
    // and not at a copy. floatType must have been mapped beforehand, because 0 is not a valid
    // URID.
    static const void* getValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
        auto* rig = static_cast<LilvInstanceRig*>(self);
        auto found = rig->symbols.find(symbol);
        if (found == rig->symbols.end()) return nullptr;
        *size = sizeof(float);
        *type = rig->floatType;
        return &rig->control[found->second];
    }

    LV2_Feature mapFeature{};
    // The second entry stays null, which is how LV2 ends a feature list.
    const LV2_Feature* features[2] = {};
    LilvInstance* instance = nullptr;
    // Indexed by port number. The first four slots belong to audio ports and are not connected to
    // anything.
    float control[kPorts] = {};
    std::map<std::string, uint32_t> symbols;
    std::map<std::string, float> setValues;
    int unknownPorts = 0;
    // The URID of the atom Float type, in the numbering of the map given to the rig. Tests that
    // save or restore state set it after construction.
    uint32_t floatType = 0;
};

// Reads static data alone and makes no instance, so a failure here points at the description and
// not at the plug-in's processing.
TEST(Lilv, FindsTheBundleByUriThroughLv2Path) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    EXPECT_TRUE(lilv_plugin_verify(lilv.plugin));
    LilvNode* name = lilv_plugin_get_name(lilv.plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Tarn Comp");
    lilv_node_free(name);
    LilvNode* author = lilv_plugin_get_author_name(lilv.plugin);
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), "Korvane");
    lilv_node_free(author);
    EXPECT_EQ(lilv_plugin_get_num_ports(lilv.plugin), kPorts);

    // The list must be empty so that a host offering no features at all can still load the
    // plug-in.
    LilvNodes* required = lilv_plugin_get_required_features(lilv.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(lilv.plugin);
    // Checks that these three are present; a further optional feature would not fail the test.
    for (const char* feature :
         {LV2_CORE__hardRTCapable, LV2_URID__map, "http://lv2plug.in/ns/ext/options#options"}) {
        EXPECT_TRUE(lilv_nodes_contains(optional, lilv.node(feature))) << feature;
    }
    lilv_nodes_free(optional);
    EXPECT_TRUE(lilv_plugin_has_extension_data(lilv.plugin, lilv.node(LV2_STATE__interface)));
    EXPECT_TRUE(lilv_plugin_has_latency(lilv.plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(lilv.plugin), lv2test::kLatencyPort);
}

// Both plug-ins carry one version: the LV2 description's minor and micro
// version are the VST 2 module's number (major * 1000 + minor * 100 + patch)
// read back.
TEST(Lilv, TheVersionIsTheVst2ModulesVersion) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    testhost::LoadError error = testhost::LoadError::None;
    std::unique_ptr<testhost::Module> module = testhost::Module::open(TARNCOMP_BUILT_MODULE, error);
    ASSERT_NE(module, nullptr) << testhost::describe(error);
    std::unique_ptr<testhost::Instance> instance =
        testhost::Instance::create(*module, testhost::HostScript{}, error);
    ASSERT_NE(instance, nullptr) << testhost::describe(error);
    const int32_t version = instance->effect()->version;
    // With a module version of 1203, for example, the minor part is 1203 / 100 % 10 = 2 and the
    // micro part 1203 % 100 = 3. The thousands are not compared.
    const struct {
        const char* predicate;
        int32_t expected;
    } parts[] = {{LV2_CORE__minorVersion, version / 100 % 10},
                 {LV2_CORE__microVersion, version % 100}};
    for (const auto& part : parts) {
        SCOPED_TRACE(part.predicate);
        LilvNodes* values = lilv_plugin_get_value(lilv.plugin, lilv.node(part.predicate));
        ASSERT_NE(values, nullptr);
        // Exactly one value is required, because with two statements the first one read below
        // would be arbitrary.
        EXPECT_EQ(lilv_nodes_size(values), 1u);
        const LilvNode* value = lilv_nodes_get_first(values);
        // lilv_node_as_int gives 0 for a node that is not an integer, which would pass unnoticed
        // where 0 is expected.
        EXPECT_TRUE(lilv_node_is_int(value));
        EXPECT_EQ(lilv_node_as_int(value), part.expected);
        lilv_nodes_free(values);
    }
}

// Walks the ports by index and compares each with its row in the table. Rows for audio ports end
// after the name and class checks; control ports go on to range, unit, properties and scale
// points.
TEST(Lilv, PortsCarryTheirRangesUnitsAndScalePoints) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    // One bit per port property, so that a row can combine them.
    enum Flags { kInteger = 1, kToggled = 2, kEnumeration = 4, kLogarithmic = 8, kLatency = 16 };
    struct Expected {
        const char* symbol;
        const char* name;
        bool input;
        bool audio;
        float minimum, maximum, fallback;
        const char* unit;
        int flags;
        std::vector<std::pair<float, std::string>> scalePoints;
    };
    // The position in this list is the port index, so the order of the rows is part of the test.
    // The zeros in audio rows are fillers, and the fallback of an output row is not compared.
    const std::vector<Expected> expected = {
        {"in_1", "In 1", true, true, 0, 0, 0, nullptr, 0, {}},
        {"in_2", "In 2", true, true, 0, 0, 0, nullptr, 0, {}},
        {"out_1", "Out 1", false, true, 0, 0, 0, nullptr, 0, {}},
        {"out_2", "Out 2", false, true, 0, 0, 0, nullptr, 0, {}},
        {"volume", "Volume", true, false, 0, 10, 5, nullptr, 0, {}},
        {"threshold", "Threshold", true, false, 0, 16, 8, nullptr, 0, {}},
        {"release", "Release", true, false, 0.3f, 1.3f, 0.8f, LV2_UNITS__s, 0, {}},
        {"input", "Input", true, false, -24, 24, 0, LV2_UNITS__db, 0, {}},
        {"power", "Power", true, false, 0, 1, 1, nullptr, kInteger | kToggled, {}},
        {"attack", "Attack", true, false, 25, 100, 50, LV2_UNITS__ms, kLogarithmic, {}},
        {"schpf",
         "SC HPF",
         true,
         false,
         0,
         5,
         0,
         nullptr,
         kInteger | kEnumeration,
         {{0, "Off"}, {1, "100 Hz"}, {2, "250 Hz"}, {3, "400 Hz"}, {4, "500 Hz"}, {5, "600 Hz"}}},
        {"stereo",
         "Stereo",
         true,
         false,
         0,
         2,
         1,
         nullptr,
         kInteger | kEnumeration,
         {{0, "Dual"}, {1, "Link"}, {2, "M/S"}}},
        {"mix", "Mix", true, false, 0, 100, 100, LV2_UNITS__pc, 0, {}},
        {"oversample",
         "Oversample",
         true,
         false,
         0,
         1,
         0,
         nullptr,
         kInteger | kToggled,
         {{0, "Off"}, {1, "2x"}}},
        {"broken", "Broken Mtr", true, false, 0, 1, 0, nullptr, kInteger | kToggled, {}},
        {"grmeter", "GR Meter", false, false, 0, 30, 0, LV2_UNITS__db, 0, {}},
        {"latency", "Latency", false, false, 0, 31, 0, LV2_UNITS__frame, kInteger | kLatency, {}},
    };
    // Must stop the test on a mismatch, since the loop indexes the table up to kPorts.
    ASSERT_EQ(expected.size(), kPorts);
    for (uint32_t index = 0; index < kPorts; ++index) {
        const Expected& e = expected[index];
        SCOPED_TRACE(e.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(lilv.plugin, index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(lilv.plugin, port)), e.symbol);
        // lilv_port_get_name returns a new node to be freed, unlike the symbol above, which the
        // plug-in keeps.
        LilvNode* name = lilv_port_get_name(lilv.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), e.name);
        lilv_node_free(name);
        // Each class is checked together with its opposite, so a port declared as both input and
        // output, or as both audio and control, fails.
        EXPECT_EQ(lilv_port_is_a(lilv.plugin, port, lilv.node(LV2_CORE__InputPort)), e.input);
        EXPECT_EQ(lilv_port_is_a(lilv.plugin, port, lilv.node(LV2_CORE__OutputPort)), !e.input);
        EXPECT_EQ(lilv_port_is_a(lilv.plugin, port, lilv.node(LV2_CORE__AudioPort)), e.audio);
        EXPECT_EQ(lilv_port_is_a(lilv.plugin, port, lilv.node(LV2_CORE__ControlPort)), !e.audio);
        if (e.audio) continue;

        LilvNode* def = nullptr;
        LilvNode* min = nullptr;
        LilvNode* max = nullptr;
        lilv_port_get_range(lilv.plugin, port, &def, &min, &max);
        ASSERT_NE(min, nullptr);
        ASSERT_NE(max, nullptr);
        // The comparison is exact: a decimal such as 0.3 in the description has to read back as
        // the very float 0.3f.
        EXPECT_EQ(lilv_node_as_float(min), e.minimum);
        EXPECT_EQ(lilv_node_as_float(max), e.maximum);
        // A default is demanded of input ports. For an output def may still be null, which the
        // free below accepts.
        if (e.input) {
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(lilv_node_as_float(def), e.fallback);
        }
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        LilvNodes* units = lilv_port_get_value(lilv.plugin, port, lilv.node(LV2_UNITS__unit));
        if (e.unit == nullptr) {
            // A port without any unit may yield a null collection, which lilv counts as size 0.
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        } else {
            EXPECT_TRUE(lilv_nodes_contains(units, lilv.node(e.unit)));
        }
        lilv_nodes_free(units);

        auto has = [&](const char* property) {
            return lilv_port_has_property(lilv.plugin, port, lilv.node(property));
        };
        // Each property is tested in both directions, so a surplus one fails as well. For schpf
        // the flags are 1 | 4 = 5: 5 & 2 is 0, so toggled must be absent, while integer and
        // enumeration must be present.
        EXPECT_EQ(has(LV2_CORE__integer), (e.flags & kInteger) != 0);
        EXPECT_EQ(has(LV2_CORE__toggled), (e.flags & kToggled) != 0);
        EXPECT_EQ(has(LV2_CORE__enumeration), (e.flags & kEnumeration) != 0);
        EXPECT_EQ(has(LV2_PORT_PROPS__logarithmic), (e.flags & kLogarithmic) != 0);
        EXPECT_EQ(has(LV2_CORE__reportsLatency), (e.flags & kLatency) != 0);

        LilvScalePoints* points = lilv_port_get_scale_points(lilv.plugin, port);
        // Keyed by value, so the order in which the description lists the points does not matter.
        // Ports without scale points compare empty with empty.
        std::map<float, std::string> found;
        LILV_FOREACH(scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            found[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(found,
                  (std::map<float, std::string>(e.scalePoints.begin(), e.scalePoints.end())));
    }
}

// One latency for both settings means that a host's delay compensation need not change when
// oversampling is switched.
TEST(Lilv, TheLatencyPortReads31InBothModes) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    lv2test::UridMap map;
    for (float oversample : {0.0f, 1.0f}) {
        LilvInstanceRig rig(lilv, map);
        ASSERT_NE(rig.instance, nullptr);
        // Set before activation and the first run, so the instance starts in the mode under test.
        rig.control[rig.symbols.at("oversample")] = oversample;
        lilv_instance_activate(rig.instance);
        std::vector<float> in(64, 0.1f);
        std::vector<float> out(64);
        // The plug-in writes its output control ports while it runs, so one block is processed
        // before the latency is read. Both channels share a buffer because the audio itself is not
        // examined.
        rig.run(in.data(), in.data(), out.data(), out.data(), 64);
        EXPECT_EQ(rig.control[lv2test::kLatencyPort], 31.0f) << "oversample " << oversample;
        lilv_instance_deactivate(rig.instance);
    }
}

// For each program the preset is found by its label, restored in the middle of a render, and
// checked twice: by the port values it sets and by the sound that follows.
TEST(Lilv, EveryPresetLoadsWithTheFactoryProgramsValues) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    lv2test::UridMap map;
    // The factory programs: name, then volume, threshold, release, input,
    // power, attack, SC HPF, stereo, mix, oversample, broken meter.
    const std::vector<std::pair<std::string, std::vector<float>>> programs = {
        {"Classic Tarn", {5, 8, 0.8f, 0, 1, 50, 0, 1, 100, 0, 0}},
        {"Vocal Leveler", {5.5f, 10, 1.0f, 0, 1, 50, 2, 1, 100, 0, 0}},
        {"Drum Bus Glue", {5.5f, 6, 0.3f, 3, 1, 30, 1, 1, 100, 0, 0}},
        {"Parallel Smash", {6, 16, 0.3f, 6, 1, 25, 3, 1, 45, 1, 0}},
        {"Bass Squeeze", {5.5f, 12, 0.6f, 0, 1, 64, 0, 1, 100, 0, 0}},
        {"Mix Bus M/S", {5, 5, 1.3f, 0, 1, 80, 2, 2, 100, 1, 0}},
        {"Dual Mono", {5, 8, 0.8f, 0, 1, 50, 0, 0, 100, 0, 0}},
    };
    // Same order as the columns of the program table; values[p] is matched with symbols[p] further
    // down.
    const char* symbols[] = {"volume", "threshold", "release", "input",      "power", "attack",
                             "schpf",  "stereo",    "mix",     "oversample", "broken"};

    LilvNodes* presets = lilv_plugin_get_related(lilv.plugin, lilv.node(LV2_PRESETS__Preset));
    EXPECT_EQ(lilv_nodes_size(presets), programs.size());
    std::map<std::string, const LilvNode*> byName;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // The bundle's main description merely names the presets. Their own data, labels included,
        // must be loaded before the search for the label can find anything.
        lilv_world_load_resource(lilv.world, preset);
        LilvNodes* labels =
            lilv_world_find_nodes(lilv.world, preset, lilv.node(LILV_NS_RDFS "label"), nullptr);
        ASSERT_EQ(lilv_nodes_size(labels), 1u);
        // Stores a pointer into the presets collection, which is why that collection is freed at
        // the very end of the test.
        byName[lilv_node_as_string(lilv_nodes_get_first(labels))] = preset;
        lilv_nodes_free(labels);
    }
    lv2test::RenderSetup setup;
    setup.blocks = 40;
    for (size_t number = 0; number < programs.size(); ++number) {
        const auto& [name, values] = programs[number];
        SCOPED_TRACE(name);
        // Also keeps byName[name] below from inserting a null node for a missing label.
        ASSERT_EQ(byName.count(name), 1u);
        LilvState* state = lilv_state_new_from_world(
            lilv.world, const_cast<LV2_URID_Map*>(map.feature()), byName[name]);
        ASSERT_NE(state, nullptr);
        EXPECT_STREQ(lilv_state_get_label(state), name.c_str());

        // Restored into an instance as a host loads a preset: the ports get
        // the program's values and the instance then sounds like the VST 2
        // module after the same program change.
        LilvInstanceRig rig(lilv, map);
        ASSERT_NE(rig.instance, nullptr);
        rig.floatType = map.map(LV2_ATOM__Float);
        // None of the programs has a threshold of 2, so each restore has at least this port to
        // change. Without it, Classic Tarn would restore the default threshold of 8 over itself.
        // The VST 2 render starts with the same value.
        rig.control[rig.symbols.at("threshold")] = 2;
        lilv_instance_activate(rig.instance);
        const golden::StereoSignal& input = lv2test::testSignal(setup.blocks * setup.blockFrames);
        lv2test::Render render;
        render.left.assign(input.left.size(), 0.0f);
        render.right.assign(input.left.size(), 0.0f);
        for (int64_t block = 0; block < setup.blocks; ++block) {
            // Restored before block 10 is run, to line up with the program change at block 10 in
            // the VST 2 render. Ten blocks then sound with the old settings and thirty with the
            // new ones, so the transition is compared too.
            if (block == 10) {
                lilv_state_restore(state, rig.instance, &LilvInstanceRig::setValue, &rig, 0,
                                   rig.features);
            }
            const size_t at = static_cast<size_t>(block * setup.blockFrames);
            rig.run(input.left.data() + at, input.right.data() + at, render.left.data() + at,
                    render.right.data() + at, static_cast<uint32_t>(setup.blockFrames));
        }
        EXPECT_EQ(rig.unknownPorts, 0);
        // The 11 are the input controls: 17 ports less 4 audio ports and the 2 outputs, meter and
        // latency. A preset that left one out would fail here.
        ASSERT_EQ(rig.setValues.size(), 11u);
        for (size_t p = 0; p < 11; ++p)
            EXPECT_EQ(rig.setValues[symbols[p]], values[p]) << symbols[p];

        // The loop index doubles as the VST 2 program number, so the table has to keep the factory
        // order.
        const lv2test::Render vst2 =
            lv2test::renderVst2({lv2test::plain(0, tarn::kThreshold, 2),
                                 lv2test::program(10, static_cast<int32_t>(number))},
                                setup);
        EXPECT_EQ(lv2test::firstDifference(vst2.left, render.left), -1);
        EXPECT_EQ(lv2test::firstDifference(vst2.right, render.right), -1);
        lilv_state_free(state);
    }
    lilv_nodes_free(presets);
}

// Takes a snapshot from an instance that has already run, passes it through text, restores it into
// a second instance and plays the same signal through both.
TEST(Lilv, AStateSnapshotRestoresIntoAFreshInstance) {
    TestWorld lilv;
    ASSERT_NE(lilv.plugin, nullptr);
    lv2test::UridMap map;
    LilvInstanceRig source(lilv, map);
    ASSERT_NE(source.instance, nullptr);
    source.floatType = map.map(LV2_ATOM__Float);
    // Each value differs from the port's default (threshold 11.7 against 8, attack 37 against 50),
    // so a setting lost on the way would show up as a difference.
    const std::vector<std::pair<const char*, float>> settings = {
        {"threshold", 11.7f}, {"attack", 37},    {"stereo", 2},   {"schpf", 3},
        {"mix", 64.5f},       {"oversample", 1}, {"input", 4.25f}};
    for (const auto& [symbol, value] : settings) source.control[source.symbols.at(symbol)] = value;
    lilv_instance_activate(source.instance);
    const golden::StereoSignal& input = lv2test::testSignal(48000);
    std::vector<float> scratchL(512);
    std::vector<float> scratchR(512);
    // Eight blocks, 4096 frames, let the instance take in the port values before it is asked to
    // save. The output is thrown away.
    for (int block = 0; block < 8; ++block) {
        source.run(input.left.data() + block * 512, input.right.data() + block * 512,
                   scratchL.data(), scratchR.data(), 512);
    }
    // The four nulls are directories for files belonging to a state, none of which are provided.
    // Port values are fetched through getValue, so floatType must be set by now; anything else
    // comes from the plug-in's own save function.
    LilvState* snapshot = lilv_state_new_from_instance(
        lilv.plugin, source.instance, const_cast<LV2_URID_Map*>(map.feature()), nullptr, nullptr,
        nullptr, nullptr, &LilvInstanceRig::getValue, &source,
        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, source.features);
    ASSERT_NE(snapshot, nullptr);
    // Counts what the plug-in saved itself. Port values are held separately in the state and do
    // not count as properties.
    EXPECT_EQ(lilv_state_get_num_properties(snapshot), 1u);

    // Through text, as a session file keeps it (the chunk as base64).
    char* text = lilv_state_to_string(lilv.world, const_cast<LV2_URID_Map*>(map.feature()),
                                      map.unmapFeature(), snapshot, "urn:test:snapshot", nullptr);
    ASSERT_NE(text, nullptr);
    LilvState* reread =
        lilv_state_new_from_string(lilv.world, const_cast<LV2_URID_Map*>(map.feature()), text);
    lilv_free(text);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(lilv_state_equals(snapshot, reread));
    lilv_state_free(snapshot);
    // From here on the state that went through text is the one in use, so the restore below tests
    // the written form and not the original in memory. The original is already freed, and the
    // final free releases this one.
    snapshot = reread;

    LilvInstanceRig restored(lilv, map);
    ASSERT_NE(restored.instance, nullptr);
    restored.floatType = source.floatType;
    lilv_instance_activate(restored.instance);
    lilv_state_restore(snapshot, restored.instance, &LilvInstanceRig::setValue, &restored, 0,
                       restored.features);
    EXPECT_EQ(restored.unknownPorts, 0);

    // Both start afresh with what they hold now and must play alike.
    lilv_instance_deactivate(source.instance);
    // Activation resets the processing history. The source has already played eight blocks and the
    // other instance none, so without the restart their outputs could differ even with equal
    // settings.
    lilv_instance_activate(source.instance);
    lilv_instance_deactivate(restored.instance);
    lilv_instance_activate(restored.instance);
    // Each block takes 1024 floats, 512 of the left channel and then 512 of the right: block 3
    // starts at 3072, its right half at 3584. One comparison at the end thus covers both channels.
    std::vector<float> a(2 * 512 * 40);
    std::vector<float> b(2 * 512 * 40);
    for (int block = 0; block < 40; ++block) {
        const float* inL = input.left.data() + block * 512;
        const float* inR = input.right.data() + block * 512;
        source.run(inL, inR, a.data() + block * 1024, a.data() + block * 1024 + 512, 512);
        restored.run(inL, inR, b.data() + block * 1024, b.data() + block * 1024 + 512, 512);
        // The meter port is overwritten as the instances run, so it is compared after each block
        // and not once at the end.
        EXPECT_EQ(source.control[lv2test::kMeterPort], restored.control[lv2test::kMeterPort]);
    }
    EXPECT_EQ(lv2test::firstDifference(a, b), -1);
    lilv_state_free(snapshot);
}

}  // namespace
