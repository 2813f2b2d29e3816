// tarncomp-ui-harness: loads TarnComp_ui.so as a host does (dlopen,
// lv2ui_descriptor, instantiate with a parent window, port events, idle
// calls, cleanup) on the X display of $DISPLAY.
//
//   tarncomp-ui-harness UI_BINARY cycles N
//       opens and closes the window N times, each time with the default
//       port values, a few meter readings and idle calls in between; exits
//       non-zero on any failure (an X error ends the process).
//   tarncomp-ui-harness UI_BINARY watch SECONDS
//       shows the window for SECONDS at the top left of the screen,
//       printing every value it writes as "write PORT VALUE".
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_urids;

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
};

bool openUi(Host& host, const char* bundle, Window parent, LV2UI_Write_Function write) {
    static LV2_URID_Map map = {nullptr, mapUri};
    LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    const LV2_Feature* features[] = {&parentFeature, &idleFeature, &mapFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    host.handle = host.descriptor->instantiate(host.descriptor, "urn:korvane:tarncomp", bundle,
                                               write, nullptr, &widget, features);
    if (host.handle == nullptr || widget == nullptr) return false;
    host.idle = static_cast<const LV2UI_Idle_Interface*>(
        host.descriptor->extension_data(LV2_UI__idleInterface));
    return host.idle != nullptr;
}

void portEvent(Host& host, uint32_t port, float value) {
    host.descriptor->port_event(host.handle, port, sizeof value, 0, &value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s UI_BINARY cycles N | watch SECONDS\n", argv[0]);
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

    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-harness: no X display\n");
        return 1;
    }
    XSetErrorHandler(xError);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 300,
                                              0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    const std::string mode = argv[2];
    const int count = std::atoi(argv[3]);
    if (mode == "cycles") {
        for (int cycle = 0; cycle < count; ++cycle) {
            if (!openUi(host, bundle.c_str(), parent, printWrite)) {
                std::fprintf(stderr, "tarncomp-ui-harness: instantiate failed in cycle %d\n", cycle);
                return 1;
            }
            for (int step = 0; step < 3; ++step) {
                portEvent(host, 5, 4.0f + step);            // threshold
                portEvent(host, 15, 2.5f * (step + 1));     // grmeter
                if (host.idle->idle(host.handle) != 0) return 1;
            }
            host.descriptor->cleanup(host.handle);
            XSync(display, False);
        }
        std::printf("tarncomp-ui-harness: %d cycles\n", count);
    } else if (mode == "watch") {
        if (!openUi(host, bundle.c_str(), parent, printWrite)) return 1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(count);
        while (std::chrono::steady_clock::now() < end) {
            if (host.idle->idle(host.handle) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        host.descriptor->cleanup(host.handle);
    } else {
        std::fprintf(stderr, "tarncomp-ui-harness: unknown mode %s\n", mode.c_str());
        return 2;
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    dlclose(library);
    return 0;
}
