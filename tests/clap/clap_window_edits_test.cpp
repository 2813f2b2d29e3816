// How the window's edits reach the host, in the adapter itself: every
// order of gesture begins, writes, gesture ends and the host's flushes
// (some with lists that take fewer events than offered) gives the host
// gestures that open before their values and close after them, and the
// last value the plug-in has. Runs on every target, without a display.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "clap/clap_instance.h"
#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"

namespace {

using zor::clapformat::Instance;

// The host's output list: what it took, as letters (B begin, V value,
// E end), taking at most `room` events per flush.
struct OutputList {
    clap::OutputEvents list{this, &push};
    std::string taken;
    size_t room = SIZE_MAX;

    static bool push(const clap::OutputEvents* events, const clap::EventHeader* event) {
        auto* self = static_cast<OutputList*>(events->ctx);
        if (self->room == 0) return false;
        --self->room;
        if (event->type == clap::kEventParamGestureBegin) self->taken += 'B';
        if (event->type == clap::kEventParamValue) self->taken += 'V';
        if (event->type == clap::kEventParamGestureEnd) self->taken += 'E';
        return true;
    }
};

const void* noExtension(const clap::Host*, const char*) {
    return nullptr;
}

TEST(ClapWindowEdits, TheHostSeesWholeGesturesInEveryOrder) {
    struct Case {
        // b: the user begins an edit, w: a value written, e: the edit ends;
        // f: the host flushes; 0, 1: it flushes with room for that many events.
        const char* window;
        const char* host;  // what the host took, flush after flush
    };
    const Case cases[] = {
        {"bwef", "BVE"},
        {"bef", "BE"},
        {"wf", "V"},
        // A write after the edit ended, before the flush: inside it.
        {"bewf", "BVE"},
        // A drag over two flushes.
        {"bwfwef", "BVVE"},
        // Two clicks between flushes: one gesture.
        {"bwebwef", "BVE"},
        // One edit ended and the next begun between flushes.
        {"bwfebwfef", "BVVE"},
        // A list that took nothing: all of it next time.
        {"bwe0f", "BVE"},
        // One event a flush.
        {"bwe1111", "BVE"},
        // The first value refused, the newer one sent.
        {"bw1wef", "BVE"},
        // An end refused is sent next time.
        {"bwfe0f", "BVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        clap::Host host{};
        host.get_extension = &noExtension;
        Instance instance(&host, std::unique_ptr<zor::Plugin>(tarn::createTarnComp()));
        OutputList out;
        float threshold = 2.0f;
        for (const char* step = c.window; *step != '\0'; ++step) {
            switch (*step) {
                case 'b':
                    instance.windowGesture(tarn::kThreshold, true);
                    break;
                case 'e':
                    instance.windowGesture(tarn::kThreshold, false);
                    break;
                case 'w':
                    instance.core->setParameterPlain(tarn::kThreshold, threshold += 1.0f);
                    instance.editedInWindow(tarn::kThreshold);
                    break;
                default:
                    out.room = *step == 'f' ? SIZE_MAX : static_cast<size_t>(*step - '0');
                    instance.flush(nullptr, &out.list);
                    break;
            }
        }
        EXPECT_EQ(out.taken, c.host);
    }
}

}  // namespace
