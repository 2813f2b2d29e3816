// The factory and the edit controller as a host lists them: the class, the
// parameters with their flags and steps, texts and text entry (compared with
// the VST 2 module's, which come from the same functions), the program list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compressor/parameter_table.h"
#include "vst3/component.h"
#include "vst3/text16.h"
#include "vst3_fixture.h"

namespace {

using namespace vst3test;

TEST(Vst3Factory, OffersOneDynamicsEffectAndRefusesWhatItIsNot) {
    vst3::IPluginFactory* factory = bundle().factory();
    vst3::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Korvane");
    ASSERT_EQ(factory->countClasses(), 1);
    void* object = nullptr;
    vst3::IPluginFactory3* factory3 = nullptr;
    // The newer interface is reached through queryInterface on the same factory; the void pointer
    // it fills in is already of the type asked for, so a static_cast is enough.
    ASSERT_EQ(factory->queryInterface(vst3::kIPluginFactory3Iid.bytes, &object), vst3::kResultOk);
    factory3 = static_cast<vst3::IPluginFactory3*>(object);
    vst3::PClassInfo2 info2{};
    ASSERT_EQ(factory3->getClassInfo2(0, &info2), vst3::kResultOk);
    EXPECT_STREQ(info2.name, "Tarn Comp");
    EXPECT_STREQ(info2.vendor, "Korvane");
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.subCategories, "Fx|Dynamics");
    vst3::PClassInfoW wide{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), vst3::kResultOk);
    // The narrow and the wide description must carry the same class identifier, since a host may
    // look the class up through either.
    EXPECT_EQ(std::memcmp(wide.cid, info2.cid, 16), 0);
    EXPECT_EQ(wide.name[0], u'T');
    // With one class, index 1 is the first one out of range. The null target means the call must
    // fail without writing a description.
    EXPECT_NE(factory->getClassInfo(1, nullptr), vst3::kResultOk);

    // An unknown class or interface gives nothing (and leaks nothing).
    const vst3::Uid unknown = vst3::makeUid(1, 2, 3, 4);
    // Starts from a non-null value so that the check below proves createInstance cleared the
    // pointer on failure, rather than left it alone.
    object = reinterpret_cast<void*>(1);
    EXPECT_NE(factory->createInstance(unknown.bytes, vst3::kIComponentIid.bytes, &object),
              vst3::kResultOk);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(factory->createInstance(info2.cid, unknown.bytes, &object), vst3::kResultOk);
    EXPECT_EQ(object, nullptr);
}

TEST(Vst3Controller, ListsTheParametersWithTheirKindsAndTheProgramList) {
    auto plugin = makePlugin(false);
    testhost::LoadError error = testhost::LoadError::None;
    auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    // The two extra parameters are the bypass switch and the program selector, which the VST 2
    // module does not have. They are looked up by flag below.
    ASSERT_EQ(plugin->parameterCount(), tarn::kNumParams + 2);
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        SCOPED_TRACE(i);
        vst3::ParameterInfo info{};
        ASSERT_TRUE(plugin->parameterInfo(i, info));
        EXPECT_EQ(info.id, static_cast<vst3::ParamID>(i));
        EXPECT_EQ(plugin->title(info), reference->parameterName(i));
        EXPECT_EQ(vst3text::fromUtf16(info.units, 128), reference->parameterLabel(i));
        const bool meter = i == tarn::kGrMeter;
        EXPECT_EQ((info.flags & vst3::ParameterInfo::kIsReadOnly) != 0, meter);
        EXPECT_EQ((info.flags & vst3::ParameterInfo::kCanAutomate) != 0, !meter);
        // The reference has just been created and not touched, so its current values are the
        // defaults. VST 3 passes doubles and VST 2 floats, hence the narrowing before an exact
        // comparison.
        EXPECT_EQ(static_cast<float>(info.defaultNormalizedValue), reference->getParameter(i));
    }
    // stepCount is the number of values minus one: a switch has 1, Stereo with its three choices 2
    // and the filter with six 5.
    const struct {
        int32_t index;
        int32_t steps;
    } stepped[] = {{tarn::kPower, 1},
                   {tarn::kSidechainHpf, 5},
                   {tarn::kStereo, 2},
                   {tarn::kOversample, 1},
                   {tarn::kBrokenMeter, 1}};
    for (const auto& s : stepped) {
        vst3::ParameterInfo info{};
        plugin->parameterInfo(s.index, info);
        EXPECT_EQ(info.stepCount, s.steps) << s.index;
    }
    vst3::ParamID id = 0;
    EXPECT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsBypass, id));
    // This overwrites the bypass identifier in id. The program loop below relies on id being the
    // program parameter, so the order of these two lookups matters.
    EXPECT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsProgramChange, id));

    const std::vector<std::string> programs = plugin->programNames();
    ASSERT_EQ(programs.size(), static_cast<size_t>(tarn::kNumFactoryPrograms));
    for (int32_t p = 0; p < tarn::kNumFactoryPrograms; ++p) {
        EXPECT_EQ(programs[static_cast<size_t>(p)], reference->programName(p));
        // The program parameter names the same programs, and reads them back.
        const double normalized = p / 6.0;
        // Program p sits at p divided by the last program index, so program 3 is at 0.5. The 6.0
        // above has to follow kNumFactoryPrograms if that changes.
        EXPECT_EQ(plugin->valueText(id, normalized), programs[static_cast<size_t>(p)]);
        double back = -1.0;
        EXPECT_TRUE(plugin->valueFromText(id, programs[static_cast<size_t>(p)], back));
        EXPECT_DOUBLE_EQ(back, normalized);
    }
}

TEST(Vst3Controller, TextsAndTextEntryAreTheVst2Modules) {
    auto plugin = makePlugin(false);
    testhost::LoadError error = testhost::LoadError::None;
    auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    const float grid[] = {0.0f, 0.05f, 0.2f, 0.3333f, 0.5f, 0.61f, 0.8f, 0.999f, 1.0f};
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        for (float value : grid) {
            SCOPED_TRACE(testing::Message() << "parameter " << i << " at " << value);
            reference->setParameter(i, value);
            const std::string shown = reference->parameterDisplay(i);
            EXPECT_EQ(plugin->valueText(i, value), shown);
            // The meter's text is compared, but it is read-only, so typing into it is left out.
            if (i == tarn::kGrMeter) continue;
            // Typing the text shown gives what the VST 2 module takes from it.
            plugin->controller()->setParamNormalized(i, value);
            double typed = -1.0;
            ASSERT_TRUE(plugin->valueFromText(i, shown, typed));
            // The reference was not typed into and still holds value itself. The controller
            // therefore has to return the exact position even where the shown text is rounded,
            // which is why it is set to the same value before the text is read.
            EXPECT_EQ(static_cast<float>(typed), reference->getParameter(i));
            // Checks only that the text with its unit is accepted, not the value it gives. A
            // parameter without a label passes either way.
            ASSERT_TRUE(
                plugin->valueFromText(i, shown + " " + reference->parameterLabel(i), typed) ||
                reference->parameterLabel(i).empty());
        }
    }
    // Typed values that are not the shown text: read like the VST 2 module.
    const struct {
        int32_t index;
        const char* text;
    } typed[] = {{tarn::kThreshold, "-7.5"}, {tarn::kSidechainHpf, "400 hz"},
                 {tarn::kStereo, "m/s"},     {tarn::kPower, "off"},
                 {tarn::kRelease, "0,8"},    {tarn::kMix, "35 %"}};
    // Both modules must agree on taking or refusing the text, and the values are compared only
    // when it was taken. No expected numbers are written here: the VST 2 module's answer is the
    // measure.
    for (const auto& t : typed) {
        SCOPED_TRACE(t.text);
        double value = -1.0;
        const bool vst3Took = plugin->valueFromText(t.index, t.text, value);
        const bool vst2Took = reference->setParameterText(t.index, t.text);
        EXPECT_EQ(vst3Took, vst2Took);
        if (vst3Took) {
            EXPECT_EQ(static_cast<float>(value), reference->getParameter(t.index));
        }
    }
    double ignored = 0.0;
    // Neither a text that names no choice nor an identifier that belongs to no parameter may give
    // a value.
    EXPECT_FALSE(plugin->valueFromText(tarn::kStereo, "sideways", ignored));
    EXPECT_FALSE(plugin->valueFromText(4242, "1", ignored));
    vst3::String128 text{};
    EXPECT_NE(plugin->controller()->getParamStringByValue(4242, 0.5, text), vst3::kResultOk);
    // Identifier 0 is a real parameter, so here it is the NaN that has to be refused instead of
    // being turned into text.
    EXPECT_NE(plugin->controller()->getParamStringByValue(0, std::nan(""), text), vst3::kResultOk);
}

}  // namespace
