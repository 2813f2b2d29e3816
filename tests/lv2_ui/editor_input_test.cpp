// The window's input handling, driven as X would drive it but without a
// display: what each gesture writes to which port, and how the host's port
// events move the controls.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "compressor/parameter_table.h"
#include "lv2/ui/ui_port_map.h"
#include "window/editor.h"

namespace {

using tarnui::Editor;

struct Write {
    uint32_t port;
    float plain;
};

class EditorInput : public testing::Test {
protected:
    // The writes are recorded as the LV2 glue passes them on: by port.
    EditorInput()
        : editor_([this](int32_t parameter, float plain) { record(portOf(parameter), plain); },
                  1.0),
          ports_(editor_.controls().plugin()) {
        editor_.setEditGestures(
            [this](int32_t parameter) { edits_.push_back("begin " + std::to_string(parameter)); },
            [this](int32_t parameter) { edits_.push_back("end " + std::to_string(parameter)); });
    }

    void record(uint32_t port, float plain) {
        writes_.push_back({port, plain});
        edits_.push_back("write " + std::to_string(ports_.parameterOfPort(port)));
    }

    uint32_t portOf(int32_t parameter) const {
        return static_cast<uint32_t>(ports_.portOf(parameter));
    }
    void portEvent(uint32_t port, float plain) {
        editor_.setParameter(ports_.parameterOfPort(port), plain);
    }
    const tarnui::ControlSlot& slotOf(int32_t parameter) const {
        for (const tarnui::ControlSlot& slot : editor_.layout().controls) {
            if (slot.parameter == parameter) return slot;
        }
        ADD_FAILURE() << "no control for parameter " << parameter;
        return editor_.layout().controls.front();
    }
    // Device position of a logical point.
    std::pair<double, double> at(double x, double y) const {
        const tarnui::Layout& layout = editor_.layout();
        return {layout.offsetX + layout.scale * x, layout.offsetY + layout.scale * y};
    }
    void click(double x, double y, unsigned long timeMs, unsigned modifiers = 0) {
        const auto [dx, dy] = at(x, y);
        editor_.pointerPressed(dx, dy, 1, modifiers, timeMs);
        editor_.pointerReleased(dx, dy, 1);
    }
    // A vertical drag on a control's widget, in logical pixels (up is positive).
    void drag(int32_t parameter, double up, unsigned modifiers = 0) {
        const tarnui::Rect& widget = slotOf(parameter).widget;
        const auto [x, y] = at(widget.centreX(), widget.centreY());
        editor_.pointerPressed(x, y, 1, modifiers, time_ += 1000);
        for (int step = 1; step <= 10; ++step) {
            editor_.pointerMoved(x, y - up * editor_.layout().scale * step / 10.0, modifiers);
        }
        editor_.pointerReleased(x, y - up * editor_.layout().scale, 1);
    }
    void type(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) {
            const char one[2] = {*c, '\0'};
            editor_.keyPressed(static_cast<unsigned long>(*c), one);
        }
    }

    std::vector<Write> writes_;
    // Gestures and writes in the order the host would see them.
    std::vector<std::string> edits_;
    Editor editor_;
    tarnui::UiPortMap ports_;
    unsigned long time_ = 0;
};

TEST_F(EditorInput, DraggingTheThresholdKnobWritesTheThresholdPort) {
    drag(tarn::kThreshold, 50.0);
    ASSERT_EQ(writes_.size(), 10u);
    for (const Write& w : writes_) EXPECT_EQ(w.port, portOf(tarn::kThreshold));
    // 50 of the 200 pixels of the whole travel: a quarter of 0..16 up from 8.
    EXPECT_NEAR(writes_.back().plain, 12.0f, 1e-4f);
    for (size_t i = 1; i < writes_.size(); ++i) EXPECT_GT(writes_[i].plain, writes_[i - 1].plain);
    EXPECT_EQ(editor_.controls().plain(tarn::kThreshold), writes_.back().plain);
    EXPECT_EQ(editor_.controls().valueText(tarn::kThreshold), "-12.0 (-23 dBFS)");

    // Shift: ten times finer. Down 50 pixels is 0.4 less.
    writes_.clear();
    drag(tarn::kThreshold, -50.0, tarnui::kShiftMask);
    ASSERT_FALSE(writes_.empty());
    EXPECT_NEAR(writes_.back().plain, 11.6f, 1e-4f);
    // Past the end of the travel the knob stops at the top of the range.
    drag(tarn::kThreshold, 1000.0);
    EXPECT_EQ(writes_.back().plain, 16.0f);
}

TEST_F(EditorInput, TheWheelDoubleClickSwitchesAndChoicesWriteTheirPorts) {
    const tarnui::Rect& mix = slotOf(tarn::kMix).widget;
    const auto [mx, my] = at(mix.centreX(), mix.centreY());
    editor_.pointerPressed(mx, my, 5, 0, time_ += 1000);  // wheel down
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].port, portOf(tarn::kMix));
    EXPECT_NEAR(writes_[0].plain, 98.0f, 1e-3f);

    // Double-click: back to the default.
    writes_.clear();
    drag(tarn::kThreshold, 30.0);
    const tarnui::Rect& threshold = slotOf(tarn::kThreshold).widget;
    click(threshold.centreX(), threshold.centreY(), time_ += 1000);
    click(threshold.centreX(), threshold.centreY(), time_ += 200);
    EXPECT_EQ(writes_.back().port, portOf(tarn::kThreshold));
    EXPECT_EQ(writes_.back().plain, 8.0f);
    // Two clicks further apart are no double-click.
    writes_.clear();
    click(threshold.centreX(), threshold.centreY(), time_ += 1000);
    click(threshold.centreX(), threshold.centreY(), time_ += 1000);
    EXPECT_TRUE(writes_.empty());

    // A switch toggles; a choice takes the name clicked; the wheel steps it.
    const tarnui::Rect& power = slotOf(tarn::kPower).widget;
    click(power.centreX(), power.centreY(), time_ += 1000);
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].port, portOf(tarn::kPower));
    EXPECT_EQ(writes_[0].plain, 0.0f);
    const tarnui::ControlSlot& stereo = slotOf(tarn::kStereo);
    const tarnui::Rect ms = tarnui::choiceRow(stereo, 2, 3);
    click(ms.centreX(), ms.centreY(), time_ += 1000);
    EXPECT_EQ(writes_.back().port, portOf(tarn::kStereo));
    EXPECT_EQ(writes_.back().plain, 2.0f);
    EXPECT_EQ(editor_.controls().valueText(tarn::kStereo), "M/S");
    const auto [sx, sy] = at(stereo.widget.centreX(), stereo.widget.centreY());
    editor_.pointerPressed(sx, sy, 5, 0, time_ += 1000);
    EXPECT_EQ(writes_.back().plain, 1.0f);
    const size_t before = writes_.size();
    editor_.pointerPressed(sx, sy, 4, 0, time_ += 1000);
    editor_.pointerPressed(sx, sy, 4, 0, time_ += 1000);  // already the last name: stays
    EXPECT_EQ(writes_.size(), before + 1);
    EXPECT_EQ(writes_.back().plain, 2.0f);
}

TEST_F(EditorInput, TypedValuesAreWrittenAndBadOnesLeaveTheControl) {
    const tarnui::Rect& value = slotOf(tarn::kThreshold).value;
    click(value.centreX(), value.centreY(), time_ += 1000);
    type("-4.5");
    editor_.keyPressed(XK_BackSpace, "");
    editor_.keyPressed(XK_Return, "\r");
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].port, portOf(tarn::kThreshold));
    EXPECT_EQ(writes_[0].plain, 4.0f);

    click(value.centreX(), value.centreY(), time_ += 1000);
    type("much");
    editor_.keyPressed(XK_Return, "\r");
    click(value.centreX(), value.centreY(), time_ += 1000);
    type("-9");
    editor_.keyPressed(XK_Escape, "\x1b");
    EXPECT_EQ(writes_.size(), 1u);
    EXPECT_EQ(editor_.controls().plain(tarn::kThreshold), 4.0f);

    const tarnui::Rect& stereo = slotOf(tarn::kStereo).value;
    click(stereo.centreX(), stereo.centreY(), time_ += 1000);
    type("dual");
    editor_.keyPressed(XK_KP_Enter, "\r");
    EXPECT_EQ(writes_.back().port, portOf(tarn::kStereo));
    EXPECT_EQ(writes_.back().plain, 0.0f);
}

TEST_F(EditorInput, HostPortEventsMoveTheControlsWithoutWritingBack) {
    portEvent(portOf(tarn::kThreshold), 14.0f);
    portEvent(portOf(tarn::kSidechainHpf), 4.0f);
    portEvent(portOf(tarn::kGrMeter), 7.5f);
    EXPECT_TRUE(writes_.empty());
    EXPECT_EQ(editor_.controls().valueText(tarn::kThreshold), "-14.0 (-26 dBFS)");
    EXPECT_EQ(editor_.controls().valueText(tarn::kSidechainHpf), "500 Hz");
    EXPECT_EQ(editor_.meter().reductionDb(), 7.5f);
    // A drag goes on from where the host put the knob.
    drag(tarn::kThreshold, 25.0);
    EXPECT_NEAR(writes_.back().plain, 16.0f, 1e-4f);
    portEvent(portOf(tarn::kThreshold), 2.0f);
    EXPECT_EQ(editor_.controls().plain(tarn::kThreshold), 2.0f);
}

// Every edit reaches the host as one gesture: begin, its writes, end. A
// drag is one gesture from press to release, whatever it writes; the
// others are one write each.
TEST_F(EditorInput, EveryEditIsOneGesture) {
    const std::string t = std::to_string(tarn::kThreshold);
    const std::string m = std::to_string(tarn::kMix);
    const std::string p = std::to_string(tarn::kPower);
    const std::string s = std::to_string(tarn::kStereo);
    const tarnui::Rect& threshold = slotOf(tarn::kThreshold).widget;
    // Plain variables, not structured bindings: the cases' lambdas capture
    // them, which C++17 allows for variables only.
    const std::pair<double, double> thresholdAt = at(threshold.centreX(), threshold.centreY());
    const double tx = thresholdAt.first, ty = thresholdAt.second;
    const std::pair<double, double> mixAt =
        at(slotOf(tarn::kMix).widget.centreX(), slotOf(tarn::kMix).widget.centreY());
    const double mx = mixAt.first, my = mixAt.second;
    const tarnui::ControlSlot& stereo = slotOf(tarn::kStereo);
    const tarnui::Rect ms = tarnui::choiceRow(stereo, 2, 3);
    const tarnui::Rect& power = slotOf(tarn::kPower).widget;
    const tarnui::Rect& value = slotOf(tarn::kThreshold).value;
    const std::vector<std::string> beginWriteEnd = {"begin ", "write ", "end "};
    const auto once = [&](const std::string& parameter) {
        std::vector<std::string> expected;
        for (const std::string& what : beginWriteEnd) expected.push_back(what + parameter);
        return expected;
    };
    std::vector<std::string> dragged = {"begin " + t};
    for (int i = 0; i < 10; ++i) dragged.push_back("write " + t);
    dragged.push_back("end " + t);

    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"drag", [&] { drag(tarn::kThreshold, 50.0); }, dragged},
        // Pressed and let go without moving: an empty gesture.
        {"press without a move",
         [&] { click(threshold.centreX(), threshold.centreY(), time_ += 1000); },
         {"begin " + t, "end " + t}},
        {"wheel", [&] { editor_.pointerPressed(mx, my, 5, 0, time_ += 1000); }, once(m)},
        {"wheel on the knob being dragged",
         [&] {
             editor_.pointerPressed(tx, ty, 1, 0, time_ += 1000);
             editor_.pointerPressed(tx, ty, 4, 0, time_ += 1000);
             editor_.pointerReleased(tx, ty, 1);
         },
         {"begin " + t, "write " + t, "end " + t}},
        {"switch", [&] { click(power.centreX(), power.centreY(), time_ += 1000); }, once(p)},
        {"choice", [&] { click(ms.centreX(), ms.centreY(), time_ += 1000); }, once(s)},
        {"typed value",
         [&] {
             click(value.centreX(), value.centreY(), time_ += 1000);
             type("3");
             editor_.keyPressed(XK_Return, "\r");
         },
         once(t)},
        {"typed text naming no value",
         [&] {
             click(value.centreX(), value.centreY(), time_ += 1000);
             type("loud");
             editor_.keyPressed(XK_Return, "\r");
         },
         {}},
        {"drag cut short by the focus leaving",
         [&] {
             editor_.pointerPressed(tx, ty, 1, 0, time_ += 1000);
             editor_.pointerMoved(tx, ty - 20.0, 0);
             editor_.focusLost();
             editor_.pointerMoved(tx, ty - 40.0, 0);
             editor_.pointerReleased(tx, ty - 40.0, 1);
         },
         {"begin " + t, "write " + t, "end " + t}},
        {"drag cut short by the window closing",
         [&] {
             editor_.pointerPressed(tx, ty, 1, 0, time_ += 1000);
             editor_.pointerMoved(tx, ty + 20.0, 0);
             editor_.close();
         },
         {"begin " + t, "write " + t, "end " + t}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edits_.clear();
        c.act();
        EXPECT_EQ(edits_, c.expected);
    }
    // A drag still open when the editor goes ends with it.
    std::vector<std::string> ended;
    {
        Editor editor([](int32_t, float) {});
        editor.setEditGestures(
            [](int32_t) {},
            [&ended](int32_t parameter) { ended.push_back(std::to_string(parameter)); });
        editor.pointerPressed(tx, ty, 1, 0, 1000);
    }
    EXPECT_EQ(ended.size(), 1u);
}

}  // namespace

// Clicking into another window while a value is typed: the field closes and
// keeps what names a value, as a host's own field does; typing elsewhere
// afterwards reaches nothing.
TEST_F(EditorInput, LosingTheKeyboardClosesTheTextEntryAndKeepsItsValue) {
    const tarnui::Rect& value = slotOf(tarn::kThreshold).value;
    click(value.centreX(), value.centreY(), time_ += 1000);
    type("6");
    editor_.focusLost();
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(writes_[0].port, portOf(tarn::kThreshold));
    EXPECT_EQ(writes_[0].plain, 6.0f);
    type("9");
    editor_.keyPressed(XK_Return, "\r");
    EXPECT_EQ(writes_.size(), 1u);
    editor_.focusLost();  // nothing open: nothing happens
    EXPECT_EQ(writes_.size(), 1u);
}

// Whatever a host sends, the controls keep values of their range and texts
// that read as numbers; unknown parameters are ignored.
TEST_F(EditorInput, BadValuesFromTheHostLeaveSaneControlsAndTexts) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""), inf, -inf, 1e30f, -1e30f, -0.0f};
    for (int32_t parameter = -2; parameter < tarn::kNumParams + 2; ++parameter) {
        for (float value : values) editor_.setParameter(parameter, value);
    }
    EXPECT_TRUE(writes_.empty());
    for (int32_t parameter = 0; parameter < tarn::kNumParams; ++parameter) {
        SCOPED_TRACE(parameter);
        const zor::ParameterInfo& info = editor_.controls().info(parameter);
        const float plain = editor_.controls().plain(parameter);
        EXPECT_GE(plain, info.minValue);
        EXPECT_LE(plain, info.maxValue);
        const std::string text = editor_.controls().valueText(parameter);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
    EXPECT_GE(editor_.meter().reductionDb(), 0.0f);
    EXPECT_LE(editor_.meter().reductionDb(), 30.0f);
}

// Scale factors from hosts: the window stays between a quarter and eight
// times its design size, and odd values mean none.
TEST(EditorScale, OddScaleFactorsAreBroughtIntoRange) {
    struct Case {
        double given;
        double used;
    };
    const Case cases[] = {{0.0, 1.0},   {-2.0, 1.0}, {std::nan(""), 1.0}, {100.0, 8.0},
                          {1e-9, 0.25}, {2.0, 2.0},  {HUGE_VAL, 8.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        tarnui::Editor editor([](int32_t, float) {}, c.given);
        EXPECT_EQ(editor.scaleFactor(), c.used);
        EXPECT_EQ(editor.width(), static_cast<int>(std::lround(800.0 * c.used)));
        EXPECT_EQ(editor.height(), static_cast<int>(std::lround(300.0 * c.used)));
        editor.setScaleFactor(c.given);
        EXPECT_EQ(editor.scaleFactor(), c.used);
    }
}
