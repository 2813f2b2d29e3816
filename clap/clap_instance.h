// One CLAP plug-in instance: the clap::Plugin handed to the host, the
// zor::Plugin behind it, and the host's side as the core's HostLink.
//
// Parameter events in a block take effect at their frame: the block is cut
// there (BlockSplitter). The plug-in's own announcements (the meter, the
// values after a reset) leave as parameter-value events in the output list
// of the process or flush call that made them, at the frame being
// processed; made elsewhere, the host learns them through get_value.
// Edits in the window leave the same way, each inside a gesture (begin,
// values, end), so the host makes one undo step or automation pass of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/clap_abi.h"
#include "framework/block_splitter.h"
#include "framework/host_link.h"
#include "framework/plugin.h"

namespace zor {
namespace clapformat {

// The window of an instance, made by the module's window glue; destroyed
// with the instance, on the main thread.
class WindowGlue {
public:
    virtual ~WindowGlue() = default;
};

class Instance final : public HostLink {
public:
    Instance(const clap::Host* host, std::unique_ptr<Plugin> core);
    ~Instance();

    static Instance* of(const clap::Plugin* plugin);

    clap::Plugin clapPlugin{};
    const clap::Host* host;
    std::unique_ptr<Plugin> core;

    // Host extensions found at init (null when the host has none).
    const clap::HostParams* hostParams = nullptr;
    const clap::HostPresetLoad* hostPresetLoad = nullptr;

    bool active = false;
    bool processing = false;

    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    int32_t process(const clap::Process& block);
    // Applies the parameter events of `in` at once, without audio.
    void flush(const clap::InputEvents* in, const clap::OutputEvents* out);
    // Stores one event's value if it is a parameter-value event for a
    // parameter the host may set; everything else is ignored.
    void applyEvent(const clap::EventHeader& event);

    void announceParameter(int32_t index, float normalized) override;

    // A value the plug-in's window stored (main thread): the host hears of
    // it as an output event of its next flush or block, which is asked for.
    void editedInWindow(int32_t index);
    // The user began or ended an edit of a parameter in the window (main
    // thread); every editedInWindow comes between the two. The host hears
    // of them as gesture events around the values, in the same way.
    void windowGesture(int32_t index, bool begin);

    std::unique_ptr<WindowGlue> window;

    // Reused by state loading, so a repeated load allocates only when a
    // larger state arrives.
    std::vector<uint8_t> loadBuffer;

private:
    // Sends the window's edits as output events, inside their gestures.
    void sendWindowEdits();
    // Send a gesture or value event; false when the host's list took none.
    bool announceGesture(int32_t index, uint16_t type);
    bool pushValue(int32_t index, float normalized);
    // The frame the plug-in's reports carry: within the piece being
    // processed, 0 outside a block.
    uint32_t reportTime() const;
    void requestFlush() const;
    void applyEvents(const clap::InputEvents* in, BlockSplitter* splitter);

    const clap::OutputEvents* outEvents_ = nullptr;
    const BlockSplitter* splitter_ = nullptr;
    uint32_t blockFrames_ = 0;
    std::vector<float*> inputScratch_;
    std::vector<float*> outputScratch_;
    // One flag per parameter: edited in the window, not yet sent.
    std::unique_ptr<std::atomic<bool>[]> edited_;
    // Per parameter, counted by the window: the edits it began and ended.
    // A begin always precedes its writes and its end.
    std::unique_ptr<std::atomic<uint32_t>[]> editsBegun_;
    std::unique_ptr<std::atomic<uint32_t>[]> editsEnded_;
    // Per parameter, on the side that sends (flush or process, never both
    // at once): the begins already seen, and whether the host was told of
    // a gesture it has not yet been told the end of. Edits the window
    // makes between two sends may merge into one gesture; the host always
    // sees a begin before values and an end after them.
    std::vector<uint32_t> beginsSeen_;
    std::vector<uint8_t> gestureOpen_;
};

}  // namespace clapformat
}  // namespace zor
