// The LV2 UI descriptor of TarnComp's window: the one symbol the UI binary
// exports. Reads the host's features (the parent window, resize, touch,
// URID map and options for the scale factor), wraps the Editor, and offers the idle
// interface (the window runs on the host's idle calls, with no toolkit of
// its own), the resize interface (the host sets the window's size) and the
// show interface (a host with no window of its own shows ours on its own).
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

#include "lv2/tarncomp_lv2.h"
#include "lv2/ui/ui_port_map.h"
#include "window/editor.h"

namespace {

struct HostFeatures {
    unsigned long parent = 0;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
};

HostFeatures readFeatures(const LV2_Feature* const* features) {
    HostFeatures host;
    for (size_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const char* uri = features[i]->URI;
        void* data = features[i]->data;
        if (std::strcmp(uri, LV2_UI__parent) == 0) {
            host.parent = reinterpret_cast<unsigned long>(data);
        } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
            host.resize = static_cast<const LV2UI_Resize*>(data);
        } else if (std::strcmp(uri, LV2_UI__touch) == 0) {
            host.touch = static_cast<const LV2UI_Touch*>(data);
        } else if (std::strcmp(uri, LV2_URID__map) == 0) {
            host.map = static_cast<const LV2_URID_Map*>(data);
        } else if (std::strcmp(uri, LV2_OPTIONS__options) == 0) {
            host.options = static_cast<const LV2_Options_Option*>(data);
        }
    }
    return host;
}

// The host's ui:scaleFactor option, 1 when it gives none.
double scaleFactorOf(const HostFeatures& host) {
    if (host.map == nullptr || host.options == nullptr) return 1.0;
    const LV2_URID scaleFactor = host.map->map(host.map->handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat =
        host.map->map(host.map->handle, "http://lv2plug.in/ns/ext/atom#Float");
    for (const LV2_Options_Option* o = host.options; o->key != 0; ++o) {
        if (o->key == scaleFactor && o->type == atomFloat && o->size == sizeof(float) &&
            o->value != nullptr) {
            const float value = *static_cast<const float*>(o->value);
            // The window brings odd values (0, NaN, 100) into its range.
            return value;
        }
    }
    return 1.0;
}

// The window and the map of the bundle's ports onto its parameters.
struct LV2Ui {
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    // The host's ui:touch, told when the user grabs and lets go of a
    // control, so that it records the edit as one; null without it.
    const LV2UI_Touch* touch = nullptr;
    tarnui::Editor editor;
    tarnui::UiPortMap ports;

    explicit LV2Ui(double scaleFactor)
        : editor([this](int32_t parameter, float plain) { writeParameter(parameter, plain); },
                 scaleFactor),
          ports(editor.controls().plugin()) {
        editor.setEditGestures([this](int32_t parameter) { touchParameter(parameter, true); },
                               [this](int32_t parameter) { touchParameter(parameter, false); });
    }

    void touchParameter(int32_t parameter, bool grabbed) {
        const int32_t port = ports.portOf(parameter);
        if (port >= 0 && touch != nullptr && touch->touch != nullptr) {
            touch->touch(touch->handle, static_cast<uint32_t>(port), grabbed);
        }
    }

    void writeParameter(int32_t parameter, float plain) {
        const int32_t port = ports.portOf(parameter);
        if (port >= 0 && write != nullptr) {
            write(controller, static_cast<uint32_t>(port), sizeof plain, 0, &plain);
        }
    }
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (pluginUri == nullptr || std::strcmp(pluginUri, tarn::lv2id::kPluginUri) != 0) {
        return nullptr;
    }
    const HostFeatures host = readFeatures(features);
    auto* ui = new (std::nothrow) LV2Ui(scaleFactorOf(host));
    if (ui == nullptr) return nullptr;
    ui->write = writeFunction;
    ui->controller = controller;
    ui->touch = host.touch;
    if (!ui->editor.open(host.parent)) {
        delete ui;
        return nullptr;
    }
    if (host.resize != nullptr)
        host.resize->ui_resize(host.resize->handle, ui->editor.width(), ui->editor.height());
    if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(ui->editor.windowId());
    return ui;
}

LV2Ui& uiOf(LV2UI_Handle handle) {
    return *static_cast<LV2Ui*>(handle);
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<LV2Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    // Control ports only, as plain floats.
    if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    LV2Ui& ui = uiOf(handle);
    ui.editor.setParameter(ui.ports.parameterOfPort(port), value);
}

int idle(LV2UI_Handle handle) {
    return uiOf(handle).editor.idle() ? 0 : 1;
}

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    uiOf(handle).editor.resize(width, height);
    return 0;
}

int show(LV2UI_Handle handle) {
    uiOf(handle).editor.setVisible(true);
    return 0;
}

int hide(LV2UI_Handle handle) {
    uiOf(handle).editor.setVisible(false);
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};
const LV2UI_Resize kResizeInterface = {nullptr, resize};
const LV2UI_Show_Interface kShowInterface = {show, hide};

const void* extensionData(const char* uri) {
    if (uri == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResizeInterface;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShowInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {tarn::lv2id::kUiUri, instantiate, cleanup, portEvent,
                                      extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
