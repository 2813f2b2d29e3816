// tarncomp-render: renders audio files through a VST 2 plug-in offline.
#include "tools/render/render_app.h"

int main(int argc, char** argv) {
    return render::runRenderer(argc, argv);
}
