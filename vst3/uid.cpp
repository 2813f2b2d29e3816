// Identifier comparison: bytewise, since a host's identifier may sit at any
// alignment.
#include <cstring>

#include "vst3/vst3_abi.h"

namespace vst3 {

bool sameUid(const void* iid, const Uid& uid) {
    return iid != nullptr && std::memcmp(iid, uid.bytes, sizeof uid.bytes) == 0;
}

}  // namespace vst3
