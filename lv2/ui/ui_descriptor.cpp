// The LV2 UI descriptor of TarnComp's window: the one symbol the UI binary
// exports. Reads the host's features (the parent window, resize, URID map
// and options for the scale factor), wraps the Editor, and offers the idle
// interface (the window runs on the host's idle calls, with no toolkit of
// its own), the resize interface (the host sets the window's size) and the
// show interface (a host with no window of its own shows ours on its own).
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

#include "lv2/tarncomp_lv2.h"
#include "lv2/ui/editor.h"

namespace {

struct HostFeatures {
    unsigned long parent = 0;
    const LV2UI_Resize* resize = nullptr;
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
            if (value >= 0.25f && value <= 8.0f) return value;
        }
    }
    return 1.0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (pluginUri == nullptr || std::strcmp(pluginUri, tarn::lv2id::kPluginUri) != 0) {
        return nullptr;
    }
    const HostFeatures host = readFeatures(features);
    auto write = [writeFunction, controller](uint32_t port, float plain) {
        if (writeFunction != nullptr) writeFunction(controller, port, sizeof plain, 0, &plain);
    };
    auto* editor = new (std::nothrow) tarnui::Editor(write, scaleFactorOf(host));
    if (editor == nullptr) return nullptr;
    if (!editor->open(host.parent)) {
        delete editor;
        return nullptr;
    }
    if (host.resize != nullptr)
        host.resize->ui_resize(host.resize->handle, editor->width(), editor->height());
    *widget = reinterpret_cast<LV2UI_Widget>(editor->windowId());
    return editor;
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<tarnui::Editor*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    // Control ports only, as plain floats.
    if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<tarnui::Editor*>(handle)->portEvent(port, value);
}

int idle(LV2UI_Handle handle) {
    return static_cast<tarnui::Editor*>(handle)->idle() ? 0 : 1;
}

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<tarnui::Editor*>(handle)->resize(width, height);
    return 0;
}

int show(LV2UI_Handle handle) {
    static_cast<tarnui::Editor*>(handle)->setVisible(true);
    return 0;
}

int hide(LV2UI_Handle handle) {
    static_cast<tarnui::Editor*>(handle)->setVisible(false);
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};
const LV2UI_Resize kResizeInterface = {nullptr, resize};
const LV2UI_Show_Interface kShowInterface = {show, hide};

const void* extensionData(const char* uri) {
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
