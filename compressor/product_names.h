// The names users see. The product's is the window's title and the stem of
// the module's and the bundle's files; hosts list the plug-in by its effect
// name.
#pragma once

namespace tarn {

constexpr const char* kProductName = "TarnComp";
constexpr const char* kEffectName = "Tarn Comp";

}  // namespace tarn
