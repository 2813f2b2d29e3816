// The defaults of HostLink: a host that tells and takes nothing.
#include "framework/host_link.h"

namespace zor {

void HostLink::announceParameter(int32_t, float) {}

bool HostLink::readTransport(AudioBlock&) {
    return false;
}

bool HostLink::sendMidi(const MidiEvent*, int32_t) {
    return false;
}

}  // namespace zor
