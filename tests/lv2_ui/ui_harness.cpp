// tarncomp-ui-harness: loads TarnComp_ui.so as a host does (dlopen,
// lv2ui_descriptor, instantiate inside a parent window with the idle,
// resize, URID map and options features, port events, idle calls,
// cleanup) on the X display of $DISPLAY.
//
//   tarncomp-ui-harness UI_BINARY cycles N
//       opens and closes the window N times, each time with a few port
//       events and idle calls in between.
//   tarncomp-ui-harness UI_BINARY show SECONDS [scale=S] [size=WxH] [ID=VALUE...]
//       shows the window for SECONDS at the top left of the screen, with
//       the host scale factor S (ui:scaleFactor), resized by the host to
//       WxH, and the plug-in's ports ID (a port symbol) at VALUE. Prints the
//       size the window asked for ("requested W H"), the size it has
//       ("window W H") and every value it writes ("write PORT VALUE").
//   tarncomp-ui-harness UI_BINARY where ID
//       prints where the control of port ID lies in a window of the design
//       size (scale 1): "X Y", the centre of its knob, switch or list.
//   tarncomp-ui-harness UI_BINARY area meter
//       prints the part of such a window that the gain-reduction meter
//       draws (its bar, scale and reading) as an X geometry, "WxH+X+Y".
//
// Exits non-zero on any failure; an X error ends the process with status 3.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compressor/parameter_table.h"
#include "lv2/ui/ui_port_map.h"
#include "window/control_model.h"
#include "window/layout.h"

namespace {

std::vector<std::string> g_urids;
Display* g_display = nullptr;
Window g_parent = 0;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < g_urids.size(); ++i) {
        if (g_urids[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    g_urids.emplace_back(uri);
    return static_cast<LV2_URID>(g_urids.size());
}

void printWrite(LV2UI_Controller, uint32_t port, uint32_t size, uint32_t protocol,
                const void* buffer) {
    if (protocol != 0 || size != sizeof(float)) {
        std::printf("bad write to port %u: size %u protocol %u\n", port, size, protocol);
        return;
    }
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    std::printf("write %u %.6g\n", port, static_cast<double>(value));
    std::fflush(stdout);
}

// The UI's request for a size: the parent window follows, as a host's would.
int requestSize(LV2UI_Feature_Handle, int width, int height) {
    std::printf("requested %d %d\n", width, height);
    if (g_display != nullptr && width > 0 && height > 0) {
        XResizeWindow(g_display, g_parent, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    }
    return 0;
}

int xError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "tarncomp-ui-harness: X error: %s (request %d)\n", text,
                 error->request_code);
    std::exit(3);
}

struct Host {
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    Window widget = 0;
};

bool openUi(Host& host, const char* bundle, float scale) {
    static LV2_URID_Map map = {nullptr, mapUri};
    static LV2UI_Resize resize = {nullptr, requestSize};
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_UI__scaleFactor), sizeof(float),
         mapUri(nullptr, "http://lv2plug.in/ns/ext/atom#Float"), &scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(g_parent)};
    LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
    LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    LV2_Feature optionsFeature = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&parentFeature, &idleFeature,    &resizeFeature,
                                     &mapFeature,    &optionsFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    host.handle = host.descriptor->instantiate(host.descriptor, "urn:korvane:tarncomp", bundle,
                                               printWrite, nullptr, &widget, features);
    if (host.handle == nullptr || widget == nullptr) return false;
    host.widget = reinterpret_cast<Window>(widget);
    host.idle = static_cast<const LV2UI_Idle_Interface*>(
        host.descriptor->extension_data(LV2_UI__idleInterface));
    return host.idle != nullptr;
}

void portEvent(Host& host, uint32_t port, float value) {
    host.descriptor->port_event(host.handle, port, sizeof value, 0, &value);
}

void idleFor(Host& host, double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    while (std::chrono::steady_clock::now() < end) {
        if (host.idle->idle(host.handle) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s UI_BINARY cycles N | show SECONDS [scale=S] [size=WxH] "
                     "[ID=VALUE...] | where ID | area meter\n",
                     argv[0]);
        return 2;
    }
    // The port numbers and layout of the plug-in's own tables.
    const tarnui::ControlModel model;
    const tarnui::UiPortMap ports(model.plugin());
    const tarnui::Layout layout =
        tarnui::layoutFor(tarnui::kDesignWidth, tarnui::kDesignHeight, model.parameters());
    if (std::string(argv[2]) == "area" && std::string(argv[3]) == "meter") {
        // Bar, scale and reading together, rounded outwards to whole pixels.
        const tarnui::Rect parts[] = {layout.meter, layout.meterScale, layout.meterValue};
        double left = parts[0].x, top = parts[0].y;
        double right = parts[0].x + parts[0].w, bottom = parts[0].y + parts[0].h;
        for (const tarnui::Rect& part : parts) {
            left = std::min(left, part.x);
            top = std::min(top, part.y);
            right = std::max(right, part.x + part.w);
            bottom = std::max(bottom, part.y + part.h);
        }
        const auto device = [&](double logical, double offset) {
            return offset + layout.scale * logical;
        };
        const long x0 = static_cast<long>(std::floor(device(left, layout.offsetX)));
        const long y0 = static_cast<long>(std::floor(device(top, layout.offsetY)));
        const long x1 = static_cast<long>(std::ceil(device(right, layout.offsetX)));
        const long y1 = static_cast<long>(std::ceil(device(bottom, layout.offsetY)));
        std::printf("%ldx%ld+%ld+%ld\n", x1 - x0, y1 - y0, x0, y0);
        return 0;
    }
    if (std::string(argv[2]) == "where") {
        for (const tarnui::ControlSlot& slot : layout.controls) {
            if (model.info(slot.parameter).id != argv[3]) continue;
            std::printf("%.0f %.0f\n", layout.offsetX + layout.scale * slot.widget.centreX(),
                        layout.offsetY + layout.scale * slot.widget.centreY());
            return 0;
        }
        std::fprintf(stderr, "tarncomp-ui-harness: no control '%s'\n", argv[3]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-harness: %s\n", dlerror());
        return 1;
    }
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2ui_descriptor"));
    Host host;
    host.descriptor = entry != nullptr ? entry(0) : nullptr;
    if (host.descriptor == nullptr || entry(1) != nullptr) {
        std::fprintf(stderr, "tarncomp-ui-harness: no single UI descriptor\n");
        return 1;
    }
    std::string bundle = argv[1];
    bundle = bundle.substr(0, bundle.find_last_of('/') + 1);

    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-harness: no X display\n");
        return 1;
    }
    XSetErrorHandler(xError);
    g_parent = XCreateSimpleWindow(g_display, DefaultRootWindow(g_display), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(g_display, g_parent);
    XSync(g_display, False);

    const std::string mode = argv[2];
    if (mode == "cycles") {
        const int count = std::atoi(argv[3]);
        const auto threshold = static_cast<uint32_t>(ports.portOf(tarn::kThreshold));
        const auto meter = static_cast<uint32_t>(ports.portOf(tarn::kGrMeter));
        for (int cycle = 0; cycle < count; ++cycle) {
            if (!openUi(host, bundle.c_str(), 1.0f)) {
                std::fprintf(stderr, "tarncomp-ui-harness: instantiate failed in cycle %d\n",
                             cycle);
                return 1;
            }
            for (int step = 0; step < 3; ++step) {
                portEvent(host, threshold, 4.0f + static_cast<float>(step));
                portEvent(host, meter, 2.5f * static_cast<float>(step + 1));
                if (host.idle->idle(host.handle) != 0) return 1;
            }
            host.descriptor->cleanup(host.handle);
            XSync(g_display, False);
        }
        std::printf("tarncomp-ui-harness: %d cycles\n", count);
    } else if (mode == "show") {
        float scale = 1.0f;
        int width = 0, height = 0;
        std::vector<std::pair<uint32_t, float>> values;
        for (int i = 4; i < argc; ++i) {
            const std::string arg = argv[i];
            const size_t equals = arg.find('=');
            const std::string key = arg.substr(0, equals);
            const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
            if (key == "scale") {
                scale = std::strtof(value.c_str(), nullptr);
            } else if (key == "size") {
                std::sscanf(value.c_str(), "%dx%d", &width, &height);
            } else {
                int32_t parameter = -1;
                for (int32_t p = 0; p < model.numParameters(); ++p) {
                    if (model.info(p).id == key) parameter = p;
                }
                if (parameter < 0 || value.empty()) {
                    std::fprintf(stderr, "tarncomp-ui-harness: no port '%s'\n", key.c_str());
                    return 2;
                }
                values.emplace_back(static_cast<uint32_t>(ports.portOf(parameter)),
                                    std::strtof(value.c_str(), nullptr));
            }
        }
        if (!openUi(host, bundle.c_str(), scale)) return 1;
        for (const auto& [port, value] : values) portEvent(host, port, value);
        if (width > 0 && height > 0) {
            const auto* resize =
                static_cast<const LV2UI_Resize*>(host.descriptor->extension_data(LV2_UI__resize));
            if (resize == nullptr) return 1;
            requestSize(nullptr, width, height);
            resize->ui_resize(host.handle, width, height);
        }
        idleFor(host, 0.5);
        XWindowAttributes attributes;
        XGetWindowAttributes(g_display, host.widget, &attributes);
        std::printf("window %d %d\n", attributes.width, attributes.height);
        std::fflush(stdout);
        idleFor(host, std::strtod(argv[3], nullptr));
        host.descriptor->cleanup(host.handle);
    } else {
        std::fprintf(stderr, "tarncomp-ui-harness: unknown mode %s\n", mode.c_str());
        return 2;
    }
    XDestroyWindow(g_display, g_parent);
    XCloseDisplay(g_display);
    // The library stays loaded until exit, so a leak checker can still name
    // its functions in what it reports.
    (void)library;
    return 0;
}
