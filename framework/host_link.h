// HostLink: what a plug-in-format adapter gives the format-neutral core so
// that the core can reach the host without knowing its interface.
//
// The core calls it from processAudio and from the plug-in's own
// announcements, all on the audio thread: every operation must be
// allocation-free, lock-free and must not throw. An adapter that has no use
// for an operation leaves the default, which does nothing.
#pragma once

#include <cstdint>

namespace zor {

struct AudioBlock;
struct MidiEvent;

class HostLink {
public:
    // A value the plug-in itself changed and wants the host to know about
    // (a meter reading, the values after a reset): parameter index and its
    // normalised value, as stored in the value cell.
    virtual void announceParameter(int32_t index, float normalized);
    // Fills the transport fields of the block from the host; returns false
    // (leaving the defaults) when the host tells nothing.
    virtual bool readTransport(AudioBlock& block);
    // Passes MIDI events the plug-in produced on to the host; returns true
    // when they were handed over.
    virtual bool sendMidi(const MidiEvent* events, int32_t count);

protected:
    HostLink() = default;
    ~HostLink() = default;
    HostLink(const HostLink&) = default;
    HostLink& operator=(const HostLink&) = default;
};

}  // namespace zor
