// The window's layout: every control can be hit where it is drawn, at the
// design size, at the host's scale 2 and in a window of another shape.
#include "window/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compressor/parameter_table.h"
#include "window/control_model.h"

namespace {

using tarnui::Layout;
using tarnui::layoutFor;
using tarnui::Rect;

// Layout rectangles are in design pixels, while the hit tests take window pixels. The offset is
// already in window pixels and is added after scaling.
double deviceX(const Layout& layout, double x) {
    return layout.offsetX + layout.scale * x;
}
// In a 1000 x 900 window the scale is 1.25 and the 300 high design takes 375 pixels, leaving an
// offset of 262.5; design y 150 lands at 262.5 + 187.5 = 450, the window's middle.
double deviceY(const Layout& layout, double y) {
    return layout.offsetY + layout.scale * y;
}

TEST(WindowLayout, EveryControlIsHitWhereItIsDrawnAtAnySize) {
    const tarnui::ControlModel model;
    struct Size {
        double width, height, scale;
    };
    // Three sizes have the design's shape and so no margins. For 1000 x 900 the width allows 1000
    // / 800 = 1.25 and the height 900 / 300 = 3; the smaller one must win or the design would be
    // cut off.
    for (const Size size :
         {Size{800, 300, 1.0}, Size{1600, 600, 2.0}, Size{1000, 900, 1.25}, Size{400, 150, 0.5}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const Layout layout = layoutFor(size.width, size.height, model.parameters());
        EXPECT_DOUBLE_EQ(layout.scale, size.scale);
        // Centred: equal margins on both sides of the scaled design.
        EXPECT_NEAR(layout.offsetX * 2 + tarnui::kDesignWidth * layout.scale, size.width, 1e-9);
        EXPECT_NEAR(layout.offsetY * 2 + tarnui::kDesignHeight * layout.scale, size.height, 1e-9);
        ASSERT_EQ(layout.controls.size(), tarnui::controlOrder().size());
        for (size_t i = 0; i < layout.controls.size(); ++i) {
            const tarnui::ControlSlot& slot = layout.controls[i];
            const Rect& widget = slot.widget;
            // controlAt answers with the position in layout.controls, not with a parameter number,
            // so it is compared with i.
            EXPECT_EQ(layout.controlAt(deviceX(layout, widget.centreX()),
                                       deviceY(layout, widget.centreY())),
                      static_cast<int32_t>(i));
            EXPECT_TRUE(layout.onValueText(static_cast<int32_t>(i),
                                           deviceX(layout, slot.value.centreX()),
                                           deviceY(layout, slot.value.centreY())));
            // The value text and the widget must stay distinct: a click on the text opens the text
            // entry, while a press on a knob's widget starts a drag.
            EXPECT_FALSE(layout.onValueText(static_cast<int32_t>(i),
                                            deviceX(layout, widget.centreX()),
                                            deviceY(layout, widget.centreY())));
        }
        // The curve, the meter and the margins are no control.
        EXPECT_EQ(layout.controlAt(deviceX(layout, layout.curve.centreX()),
                                   deviceY(layout, layout.curve.centreY())),
                  -1);
        EXPECT_EQ(layout.controlAt(deviceX(layout, layout.meter.centreX()),
                                   deviceY(layout, layout.meter.centreY())),
                  -1);
        // The window's corner lies in the top margin at 1000 x 900, and is the design's own corner
        // at the other sizes.
        EXPECT_EQ(layout.controlAt(0.0, 0.0), -1);
    }
}

TEST(WindowLayout, NothingLeavesTheDesignAndNothingOverlaps) {
    const tarnui::ControlModel model;
    const Layout layout =
        layoutFor(tarnui::kDesignWidth, tarnui::kDesignHeight, model.parameters());
    // The index in a failure message follows this order: 0 to 2 are the curve, the meter and its
    // scale, and 3 + k is the cell of control k.
    std::vector<Rect> boxes = {layout.curve, layout.meter, layout.meterScale};
    for (const tarnui::ControlSlot& slot : layout.controls) boxes.push_back(slot.cell);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Rect& a = boxes[i];
        EXPECT_GE(a.x, 0.0);
        // The upper limit is the header's height and not 0, which keeps that band free although
        // the header is not among the boxes.
        EXPECT_GE(a.y, layout.header.h);
        EXPECT_LE(a.x + a.w, tarnui::kDesignWidth) << i;
        EXPECT_LE(a.y + a.h, tarnui::kDesignHeight) << i;
        // Starting at i + 1 compares each pair once and no box with itself.
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Rect& b = boxes[j];
            // One separated side is enough. Touching edges count as apart: a box ending at x 100
            // and one starting at x 100 pass.
            const bool apart =
                a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
}

TEST(WindowLayout, EachControlHasTheWidgetOfItsKindAndChoicesTheirRows) {
    const tarnui::ControlModel model;
    const Layout layout = layoutFor(800, 300, model.parameters());
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        const tarnui::ControlSlot& slot = layout.controls[i];
        // Looked up by the slot's own parameter, since a slot's position in the layout is not its
        // parameter number.
        const zor::ParameterInfo& info = model.info(slot.parameter);
        SCOPED_TRACE(info.name);
        switch (info.kind) {
            case zor::ParameterKind::Toggle:
                EXPECT_EQ(slot.kind, tarnui::WidgetKind::Switch);
                break;
            case zor::ParameterKind::Choice: {
                EXPECT_EQ(slot.kind, tarnui::WidgetKind::Choice);
                const int32_t rows = static_cast<int32_t>(info.choices.size());
                for (int32_t row = 0; row < rows; ++row) {
                    // The same row count must go to choiceRow and choiceRowAt for a row's centre
                    // to lead back to that row, as with row 2 of Stereo's 3.
                    const Rect box = tarnui::choiceRow(slot, row, rows);
                    EXPECT_EQ(layout.choiceRowAt(static_cast<int32_t>(i), rows,
                                                 deviceX(layout, box.centreX()),
                                                 deviceY(layout, box.centreY())),
                              row);
                }
                break;
            }
            // Any kind other than Toggle and Choice has to be a knob, so a new kind with a widget
            // of its own needs a case here.
            default:
                EXPECT_EQ(slot.kind, tarnui::WidgetKind::Knob);
        }
    }
    // Every parameter the host sets has a control; the meter is not one.
    std::vector<int32_t> shown;
    for (const tarnui::ControlSlot& slot : layout.controls) shown.push_back(slot.parameter);
    for (int32_t p = 0; p < tarn::kNumParams; ++p) {
        // One comparison checks both ways: it fails when a settable parameter is absent and also
        // when the gain reduction meter turns up among the controls.
        const bool isShown = std::find(shown.begin(), shown.end(), p) != shown.end();
        EXPECT_EQ(isShown, p != tarn::kGrMeter) << p;
    }
}

}  // namespace
