// tarncomp-render as a whole: from the command line to the files and the
// report. Returns the process exit code (0 done, 1 failure, 2 usage); every
// failure has printed one line on stderr by then and left no output file.
// Main thread only.
#pragma once

namespace render {

int runRenderer(int argc, char** argv);

}  // namespace render
