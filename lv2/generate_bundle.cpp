// tarncomp-lv2-ttl OUTPUT_DIR: writes TarnComp's manifest.ttl, plug-in
// description and presets into OUTPUT_DIR, from the same parameter table
// and factory programs the plug-in registers. Run by the build; each file
// is written beside its final name and renamed into place when complete.
#include <cstdio>
#include <string>

#include "compressor/plugin_tarncomp.h"
#include "lv2/port_layout.h"
#include "lv2/tarncomp_lv2.h"
#include "lv2/ttl_writer.h"
#include "tarncomp_version.h"

namespace {

// Writes the text to path + ".partial" and renames it to path only once it is complete, so a
// failed write leaves whatever stood at path untouched. The directory must exist already, since
// fopen creates none.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "tarncomp-lv2-ttl: cannot write %s\n", partial.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed even after a short write. Buffered bytes may reach the disk only here, so a full disk
    // can first show as a failed fclose.
    const bool closed = std::fclose(file) == 0;
    // The order matters: rename is reached only when both the write and the close succeeded.
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "tarncomp-lv2-ttl: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarncomp-lv2-ttl OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    tarn::PluginTarnComp plugin;
    const zor::lv2::PortLayout layout = zor::lv2::makePortLayout(plugin);
    for (const zor::ParameterInfo& info : plugin.parameters) {
        // rfind with position 0 tests only the start of the id: "in_gain" is refused, "gain_in" is
        // not. This runs before the first write, so a refused id leaves OUTPUT_DIR unchanged.
        if (!zor::lv2::isValidSymbol(info.id) || info.id == "latency" ||
            info.id.rfind("in_", 0) == 0 || info.id.rfind("out_", 0) == 0) {
            std::fprintf(stderr, "tarncomp-lv2-ttl: '%s' cannot be a port symbol\n",
                         info.id.c_str());
            return 1;
        }
    }
    // Filled by position, so the values must keep the order of the struct's fields.
    const zor::lv2::BundleDescription bundle = {
        tarn::lv2id::kPluginUri,   tarn::lv2id::kBinaryName,      tarn::lv2id::kDescriptionFile,
        tarn::lv2id::kPresetsFile, tarn::lv2id::kPresetUriPrefix, tarn::lv2id::kProgramUri,
        plugin.vendorName,         tarn::kMinorVersion,           tarn::kMicroVersion,
        tarn::lv2id::kUiUri,       tarn::lv2id::kUiBinaryName};
    // Stops at the first failure; files renamed before it stay in place.
    const bool ok = writeFile(dir + "/manifest.ttl", zor::lv2::manifestTtl(bundle, plugin)) &&
                    writeFile(dir + "/" + tarn::lv2id::kDescriptionFile,
                              zor::lv2::pluginTtl(bundle, plugin, layout)) &&
                    writeFile(dir + "/" + tarn::lv2id::kPresetsFile,
                              zor::lv2::presetsTtl(bundle, plugin, layout));
    return ok ? 0 : 1;
}
