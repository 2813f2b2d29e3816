// The compressor's parameters and factory programs, as the host sees them.
// The index is the key every part of the plug-in uses; the identifier is the
// key of the state chunk and must never change.
#pragma once

#include <cstdint>

namespace zor {
class Plugin;
}

namespace tarn {

enum ParamIndex : int32_t {
    kVolume = 0,
    kThreshold = 1,
    kRelease = 2,
    kInput = 3,
    kPower = 4,
    kAttack = 5,
    kSidechainHpf = 6,
    kStereo = 7,
    kMix = 8,
    kGrMeter = 9,
    kOversample = 10,
    kBrokenMeter = 11,
    kNumParams = 12,
};

constexpr int32_t kNumFactoryPrograms = 7;

// Registers the twelve parameters (index order) and then the seven programs.
void registerParametersAndPrograms(zor::Plugin& plugin);

}  // namespace tarn
