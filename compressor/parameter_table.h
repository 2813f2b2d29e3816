// The compressor's parameters and factory programs, as the host sees them.
// The index is the key every part of the plug-in uses; the identifier is the
// key of the state chunk and must never change.
#pragma once

#include <cstdint>
#include <iterator>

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

// The positions of the choice parameters as the host shows them. Their
// counts are also how the signal path reads a position from a stored value
// (choiceIndex), so the two cannot disagree.
constexpr const char* kSidechainHpfTexts[] = {"Off",    "100 Hz", "250 Hz",
                                              "400 Hz", "500 Hz", "600 Hz"};
constexpr const char* kStereoTexts[] = {"Dual", "Link", "M/S"};  // in StereoMode order
constexpr const char* kOversampleTexts[] = {"Off", "2x"};
constexpr int32_t kSidechainHpfChoices = static_cast<int32_t>(std::size(kSidechainHpfTexts));
constexpr int32_t kStereoChoices = static_cast<int32_t>(std::size(kStereoTexts));

// Registers the twelve parameters (index order) and then the seven programs.
void registerParametersAndPrograms(zor::Plugin& plugin);

}  // namespace tarn
