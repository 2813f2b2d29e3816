// tarncomp-factory-bank MODULE OUT.fxb: writes the factory programs of a
// VST 2 module as a bank file, each program as its parameter values (the
// form any host reads), taken from the module itself. The build runs it on
// the TarnComp module it has just built.
#include <cstdio>
#include <exception>

#include "tools/render/fx_preset_file.h"
#include "tools/render/pending_file.h"
#include "tools/render/plugin_session.h"
#include "tools/render/render_error.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarncomp-factory-bank MODULE OUT.fxb\n");
        return render::kExitUsage;
    }
    try {
        std::unique_ptr<render::PluginSession> plugin = render::PluginSession::open(argv[1]);
        if (plugin->numPrograms() <= 0) {
            throw render::RenderError(plugin->displayName() + " has no programs");
        }
        plugin->host().setProgram(0);
        render::PendingFile file(argv[2]);
        file.writeAll(render::writeFxPreset(plugin->programsAsValueBank()));
        file.commit();
        return render::kExitOk;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tarncomp-factory-bank: %s\n", error.what());
        return render::kExitFailure;
    }
}
