#include "tools/golden_render/render_settings.h"

#include "compressor/parameter_table.h"

namespace golden {

using namespace tarn;  // parameter indices

namespace {

// Normalised values as a host sends them.
constexpr float kStereoDual = 0.0f;
constexpr float kStereoMidSide = 1.0f;
constexpr float kHpf250Hz = 0.4f;  // choice 2 of 6
constexpr float kHpf100Hz = 0.2f;  // choice 1 of 6
constexpr float kOn = 1.0f;
constexpr float kOff = 0.0f;

int64_t seconds(double s) {
    return static_cast<int64_t>(s * kTestSignalRateHz);
}

}  // namespace

std::vector<Setting> settings() {
    return {
        {"default", true, {}},
        {"dual",
         true,
         {{0, kStereo, kStereoDual},
          {0, kThreshold, 0.75f},  // 12 of 16
          {0, kInput, 0.625f},     // +6 dB
          {0, kAttack, 0.0f},      // 25 ms
          {0, kRelease, 0.2f},     // 0.5 s
          {seconds(2.0), kThreshold, 0.3125f},
          {seconds(3.0), kPower, kOff},
          {seconds(3.5), kPower, kOn},
          {seconds(4.2), kVolume, 0.7f}}},
        {"midside_schpf",
         true,
         {{0, kStereo, kStereoMidSide},
          {0, kSidechainHpf, kHpf250Hz},
          {0, kThreshold, 0.875f},
          {0, kMix, 0.7f},
          {seconds(1.0), kInput, 0.625f},
          {seconds(3.2), kSidechainHpf, kHpf100Hz}}},
        {"oversampled",
         false,
         {{0, kOversample, kOn}, {0, kThreshold, 0.75f}, {0, kSidechainHpf, kHpf100Hz}}},
        {"oversample_switch",
         false,
         {{0, kThreshold, 0.75f},
          {seconds(1.0), kOversample, kOn},
          {seconds(3.1), kOversample, kOff}}},
        // The same samples taken as 44.1 kHz, so every rate-dependent
        // coefficient changes; program 2 is "Drum Bus Glue".
        {"drum_bus_44k", true, {{seconds(2.6), kRelease, 1.0f}}, 44100.0f, 2},
        // Linked channels at 2x while every smoothed control glides.
        {"link_oversampled_glides",
         false,
         {{0, kStereo, 0.5f},
          {0, kOversample, kOn},
          {0, kAttack, 0.8f},
          {seconds(0.5), kThreshold, 1.0f},
          {seconds(1.0), kInput, 0.9f},
          {seconds(1.5), kVolume, 0.3f},
          {seconds(2.0), kMix, 0.4f},
          {seconds(2.5), kThreshold, 0.2f},
          {seconds(3.0), kInput, 0.1f},
          {seconds(3.5), kMix, 1.0f},
          {seconds(4.0), kVolume, 1.0f}}},
        // Mid/side with the side chain filter, switching oversampling back
        // and forth, once while a switch is still running.
        {"midside_switches",
         false,
         {{0, kStereo, kStereoMidSide},
          {0, kSidechainHpf, 0.8f},
          {0, kThreshold, 0.9f},
          {seconds(0.7), kOversample, kOn},
          {seconds(0.7) + 200, kOversample, kOff},
          {seconds(2.0), kOversample, kOn},
          {seconds(2.1), kRelease, 0.0f},
          {seconds(3.3), kOversample, kOff}}},
        // Dry paths and the meter hold: mix 0, power off, both at once,
        // and program changes (each resets the signal path).
        {"dry_paths_programs",
         true,
         {{0, kThreshold, 0.8f},
          {0, kBrokenMeter, kOn},
          {seconds(0.8), kMix, 0.0f},
          {seconds(1.6), kPower, kOff},
          {seconds(2.2), kMix, 1.0f},
          {seconds(2.6), kPower, kOn},
          {seconds(3.0), kProgramChange, 4.0f},
          {seconds(4.0), kProgramChange, 6.0f}},
         96000.0f},
    };
}

}  // namespace golden
