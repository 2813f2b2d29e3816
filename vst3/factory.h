// The module's one factory object, for GetPluginFactory.
#pragma once

#include "vst3/vst3_abi.h"

namespace zor {

vst3::IPluginFactory* moduleFactory();

}  // namespace zor
