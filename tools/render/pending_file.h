// A file that appears under its final name only when it is complete.
//
// The constructor creates a temporary file beside the target (same folder,
// so the final rename is atomic); commit() renames it into place. If the
// program fails first, the destructor removes the temporary file, and an
// interrupt (SIGINT, SIGTERM, SIGHUP) removes every pending temporary
// file before the program dies, so no half-written output is ever left.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class PendingFile {
public:
    // Throws RenderError naming the folder when the file cannot be created.
    explicit PendingFile(std::string targetPath);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& targetPath() const { return targetPath_; }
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
    std::string temporaryPath_;
    int descriptor_ = -1;
    int registrySlot_ = -1;
    bool committed_ = false;
};

}  // namespace render
