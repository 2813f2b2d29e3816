/*
 * Places the controls, the curve plot and the meter in a fixed logical design and maps device
 * positions back onto it. layoutFor fits the design to a window and builds one slot for each entry
 * of controlOrder. The hit tests then undo that scale and offset before comparing with the stored
 * rectangles, so a Layout answers only for the device size it was built with.
 */
#include "window/layout.h"

#include <algorithm>

#include "compressor/parameter_table.h"

namespace tarnui {
namespace {

constexpr double kMargin = 12.0;
constexpr double kHeaderHeight = 26.0;
constexpr double kCellWidth = 80.0;
constexpr double kCellHeight = 128.0;
constexpr int32_t kColumns = 6;
constexpr double kNameHeight = 16.0;
constexpr double kValueHeight = 18.0;

// Into the gain stage, how it reacts, what its detector hears, how the
// channels are tied, and what leaves it; then the two switches. At file
// scope rather than inside the function: a function's static would need the
// runtime's thread-safe guard, which brings the exception machinery (and
// newer C library symbols) into the binary.
const std::vector<int32_t> kControlOrder = {tarn::kInput,      tarn::kThreshold,    tarn::kAttack,
                                            tarn::kRelease,    tarn::kSidechainHpf, tarn::kStereo,
                                            tarn::kOversample, tarn::kMix,          tarn::kVolume,
                                            tarn::kPower,      tarn::kBrokenMeter};

}  // namespace

const std::vector<int32_t>& controlOrder() {
    return kControlOrder;
}

// The result indexes controls, not the parameter table; the slot's parameter field holds the
// parameter index. Cells in a row touch, and contains leaves out the right edge, so logical x = 92
// belongs to the second column only. The 4-unit gap between the rows hits nothing.
int32_t Layout::controlAt(double deviceX, double deviceY) const {
    const double x = toLogicalX(deviceX), y = toLogicalY(deviceY);
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].cell.contains(x, y)) return static_cast<int32_t>(i);
    }
    return -1;
}

bool Layout::onValueText(int32_t control, double deviceX, double deviceY) const {
    // Lets a caller pass the -1 of controlAt straight in.
    if (control < 0 || control >= static_cast<int32_t>(controls.size())) return false;
    return controls[static_cast<size_t>(control)].value.contains(toLogicalX(deviceX),
                                                                 toLogicalY(deviceY));
}

Rect choiceRow(const ControlSlot& slot, int32_t row, int32_t rows) {
    // At least one row is assumed, so a count of zero does not divide by zero. A 70-unit list with
    // 4 rows gives 17.5 units each.
    const double rowHeight = slot.widget.h / std::max<int32_t>(rows, 1);
    return Rect{slot.widget.x, slot.widget.y + row * rowHeight, slot.widget.w, rowHeight};
}

int32_t Layout::choiceRowAt(int32_t control, int32_t rows, double deviceX, double deviceY) const {
    if (control < 0 || control >= static_cast<int32_t>(controls.size())) return -1;
    const ControlSlot& slot = controls[static_cast<size_t>(control)];
    const double x = toLogicalX(deviceX), y = toLogicalY(deviceY);
    // Tests the same rectangles choiceRow returns, so hits agree with anything drawn from them.
    // With rows at 0 the loop is skipped and the result is -1.
    for (int32_t row = 0; row < rows; ++row) {
        if (choiceRow(slot, row, rows).contains(x, y)) return row;
    }
    return -1;
}

WidgetKind widgetKindFor(const zor::ParameterInfo& info) {
    switch (info.kind) {
        case zor::ParameterKind::Toggle:
            return WidgetKind::Switch;
        case zor::ParameterKind::Choice:
            return WidgetKind::Choice;
        // Any other kind falls back to a knob.
        default:
            return WidgetKind::Knob;
    }
}

Layout layoutFor(double deviceWidth, double deviceHeight,
                 const std::vector<zor::ParameterInfo>& parameters) {
    Layout layout;
    layout.deviceWidth = deviceWidth;
    layout.deviceHeight = deviceHeight;
    // The smaller ratio keeps the whole design visible: 1600 x 900 gives min(2, 3) = 2, with
    // offsets 0 and 150. The floor of 0.05 keeps the divisions in toLogicalX and toLogicalY away
    // from zero when a side is 0.
    layout.scale =
        std::max(std::min(deviceWidth / kDesignWidth, deviceHeight / kDesignHeight), 0.05);
    layout.offsetX = (deviceWidth - kDesignWidth * layout.scale) / 2.0;
    layout.offsetY = (deviceHeight - kDesignHeight * layout.scale) / 2.0;

    layout.header = Rect{0.0, 0.0, kDesignWidth, kHeaderHeight};
    const std::vector<int32_t>& order = controlOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        ControlSlot slot;
        slot.parameter = order[i];
        // parameters needs an entry for each index in controlOrder, as this access is not
        // bounds-checked.
        slot.kind = widgetKindFor(parameters[static_cast<size_t>(order[i])]);
        // Slots fill row by row: i = 7 is column 1, row 1, so x = 92 and y = 164.
        const double x = kMargin + static_cast<double>(i % kColumns) * kCellWidth;
        const double y =
            kHeaderHeight + 6.0 + static_cast<double>(i / kColumns) * (kCellHeight + 4.0);
        slot.cell = Rect{x, y, kCellWidth, kCellHeight};
        slot.name = Rect{x + 2.0, y + 4.0, kCellWidth - 4.0, kNameHeight};
        slot.value =
            Rect{x + 4.0, y + kCellHeight - kValueHeight - 10.0, kCellWidth - 8.0, kValueHeight};
        const double widgetTop = slot.name.y + kNameHeight + 4.0;
        // What remains between name and value: 100 - 24 - 6 = 70 units, which is also the side of
        // a knob's square.
        const double widgetHeight = slot.value.y - widgetTop - 6.0;
        switch (slot.kind) {
            case WidgetKind::Knob:
                slot.widget = Rect{x + (kCellWidth - widgetHeight) / 2.0, widgetTop, widgetHeight,
                                   widgetHeight};
                break;
            case WidgetKind::Switch:
                slot.widget =
                    Rect{x + 16.0, widgetTop + widgetHeight / 2.0 - 16.0, kCellWidth - 32.0, 32.0};
                break;
            case WidgetKind::Choice:
                slot.widget = Rect{x + 10.0, widgetTop, kCellWidth - 20.0, widgetHeight};
                break;
        }
        layout.controls.push_back(slot);
    }

    // The right edge of the grid, 12 + 6 * 80 = 492. The plot and meter chain on from it, ending
    // with the scale at 793 of the 800 units, so a wider cell or another column pushes them out of
    // the design.
    const double controlsRight = kMargin + kColumns * kCellWidth;
    const double plotTop = kHeaderHeight + 22.0;
    const double plotSize = 200.0;
    layout.curve = Rect{controlsRight + 36.0, plotTop, plotSize, plotSize};
    layout.meter = Rect{layout.curve.x + plotSize + 20.0, plotTop, 18.0, plotSize};
    layout.meterScale = Rect{layout.meter.x + layout.meter.w + 3.0, plotTop, 24.0, plotSize};
    layout.meterValue = Rect{layout.meter.x - 16.0, plotTop + plotSize + 8.0, 56.0, 16.0};
    return layout;
}

}  // namespace tarnui
