// placeholder
#include "compressor/compressor_core.h"

namespace tarn {
CompressorCore::CompressorCore() {}
}  // namespace tarn
