/*
 * Pins the effect magic to the ASCII bytes of VstP.
 */
#include <gtest/gtest.h>

#include "vst2/vst2_abi.h"

TEST(Abi, EffectMagicSpellsVstP) { EXPECT_EQ(vst2::kEffectMagic, 0x56737450); }
