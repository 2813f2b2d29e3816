// No output of a run may replace one of its inputs or another output.
//
// Every file a run reads (IN, the plug-in module, state and preset files)
// and every file it writes (OUT, the plot, saved state and presets) is
// listed with the option that named it. Two entries are the same file when
// their resolved paths agree (symbolic links, "..", "./" and different
// spellings of a folder are resolved; an output that does not exist yet is
// resolved through its folder) or when both exist with the same device and
// inode (hard links). Standard output ("-") is compared by its device and
// inode when it is a regular file, so that a redirection into an input is
// caught as well. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace render {

struct FileUse {
    std::string path;
    std::string role;  // "IN", "OUT", "--plot", ...: how the user named it
    bool output;
};

// Throws UsageError naming both files for the first clash: an output that
// is an input, or two outputs that are one file.
void refuseFileClashes(const std::vector<FileUse>& files);

}  // namespace render
