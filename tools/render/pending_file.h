// A file that appears under its final name only when it is complete.
//
// The constructor creates a temporary file beside the target (same folder,
// so the final rename is atomic); commit() renames it into place. If the
// program fails first, the destructor removes the temporary file, and an
// interrupt (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when a reader of
// standard output goes away) removes every pending temporary
// file before the program dies, so no half-written output is ever left.
//
// Only a regular file is ever replaced: a target that exists as a device,
// FIFO, socket or folder (or a symbolic link to one) is refused, because a
// rename would put a plain file in its place. A symbolic link to a regular
// file keeps being a link: the file it points to is replaced. The temporary
// name is kept within the folder's name length limit however long the
// target's name is. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The name of the temporary file for `baseName` in a folder whose names may
// have at most `nameMax` bytes: "." + the name (cut short when needed, never
// inside a UTF-8 character) + ".part-XXXXXX" for mkstemp.
std::string temporaryNamePattern(const std::string& baseName, size_t nameMax);

class PendingFile {
public:
    // Throws RenderError naming the folder when the file cannot be created.
    explicit PendingFile(std::string targetPath);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& targetPath() const { return targetPath_; }
    // Where the file really goes: the target, or the file its link names.
    const std::string& writtenPath() const { return writtenPath_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // The open descriptor of the temporary file. After a call the caller
    // owns it (and must close it); later calls return -1.
    int takeDescriptor();

    // Writes the bytes to the temporary file and closes it; throws on error.
    void writeAll(const std::vector<uint8_t>& bytes);

    // Renames the temporary file to the target; throws on error.
    void commit();

private:
    std::string targetPath_;
    std::string writtenPath_;
    std::string temporaryPath_;
    int descriptor_ = -1;
    int registrySlot_ = -1;
    bool committed_ = false;
};

}  // namespace render
