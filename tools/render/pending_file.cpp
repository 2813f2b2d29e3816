/*
 * Writes output under a temporary name beside its target and renames it into place on commit. Each
 * object owns the descriptor and the temporary path, and also takes a slot in a fixed table that
 * the signal handler reads, so the path can be removed whether the object is destroyed or the
 * process is interrupted. The order is construct, write through writeAll or a taken descriptor,
 * then commit; without a commit the destructor deletes the temporary file.
 */
#include "tools/render/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/render/render_error.h"

namespace render {

namespace {

// Temporary paths a signal handler may remove: fixed storage, because the
// handler may only use async-signal-safe calls (unlink, raise).
constexpr int kMaxPending = 8;
constexpr size_t kMaxPathBytes = 4096;
char pendingPaths[kMaxPending][kMaxPathBytes];
volatile sig_atomic_t pendingUsed[kMaxPending];
bool handlersInstalled = false;

extern "C" void removePendingAndDie(int signalNumber) {
    for (int i = 0; i < kMaxPending; ++i) {
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    }
    // With the default action back in place, the raised signal ends the process as if it had never
    // been caught, so a parent process sees the real cause of death.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action = {};
        action.sa_handler = removePendingAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

// Returns the slot to hand to unregisterPath, or -1 when the path is too long or the table is
// full. The file can still be written then, and its destructor still removes it.
int registerPath(const std::string& path) {
    if (path.size() >= kMaxPathBytes) return -1;
    installHandlers();
    for (int i = 0; i < kMaxPending; ++i) {
        if (!pendingUsed[i]) {
            std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
            // Raised after the copy, since the handler unlinks whatever path a used slot holds.
            pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void unregisterPath(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename over anything but a regular file would replace a device, a FIFO
// or a folder's link with a plain file.
void refuseIfNotRegular(const std::string& path) {
    struct stat status = {};
    // stat follows links, so a link to a device is judged as the device. A failing stat, as for a
    // target that does not exist yet, lets the path through.
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
    const char* what = S_ISDIR(status.st_mode)                              ? "a folder"
                       : S_ISFIFO(status.st_mode)                           ? "a FIFO"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                                            : "not a regular file";
    throw RenderError("will not write " + quoted(path) + ": it is " + what +
                      ", and only a regular file is ever replaced (use - for standard output)");
}

}  // namespace

std::string temporaryNamePattern(const std::string& baseName, size_t nameMax) {
    static const std::string kPrefix = ".";
    static const std::string kSuffix = ".part-XXXXXX";
    // With a limit of 255 bytes, 1 for the dot and 12 for the suffix leave 242 for the name.
    const size_t room =
        nameMax > kPrefix.size() + kSuffix.size() ? nameMax - kPrefix.size() - kSuffix.size() : 0;
    size_t keep = std::min(baseName.size(), room);
    // Never end inside a UTF-8 character: back off continuation bytes.
    while (keep > 0 && keep < baseName.size() &&
           (static_cast<unsigned char>(baseName[keep]) & 0xC0) == 0x80) {
        // The byte at keep is the first one dropped. If a two-byte character sits at 4 and 5 and
        // keep is 5, byte 5 is a continuation, so keep becomes 4 and the character goes as a
        // whole.
        --keep;
    }
    return kPrefix + baseName.substr(0, keep) + kSuffix;
}

PendingFile::PendingFile(std::string targetPath)
    : targetPath_(std::move(targetPath)), writtenPath_(targetPath_) {
    refuseIfNotRegular(targetPath_);
    struct stat link = {};
    if (lstat(targetPath_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replace the file the link names and keep the link itself.
        if (char* resolved = realpath(targetPath_.c_str(), nullptr)) {
            writtenPath_ = resolved;
            std::free(resolved);
        }
    }
    const std::string folder = folderOf(writtenPath_);
    const long folderNameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 for an error or for no fixed limit; NAME_MAX serves in both cases.
    const size_t nameMax = folderNameMax > 0 ? static_cast<size_t>(folderNameMax) : NAME_MAX;
    const std::string pattern = (folder == "/" ? "" : folder) + "/" +
                                temporaryNamePattern(baseNameOf(writtenPath_), nameMax);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemp replaces the X characters in place, which is why it gets a writable copy and the
    // real name is read back from it.
    descriptor_ = mkstemp(buffer.data());
    if (descriptor_ < 0) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + std::strerror(errno));
    }
    temporaryPath_ = buffer.data();
    registrySlot_ = registerPath(temporaryPath_);
    // mkstemp makes the file private; give it the permissions any new file
    // of this user would have.
    const mode_t mask = umask(0);
    umask(mask);
    // A umask of 022 gives 0644.
    fchmod(descriptor_, 0666 & ~mask);
}

PendingFile::~PendingFile() {
    if (descriptor_ >= 0) close(descriptor_);
    if (!committed_) unlink(temporaryPath_.c_str());
    unregisterPath(registrySlot_);
}

int PendingFile::takeDescriptor() {
    const int fd = descriptor_;
    descriptor_ = -1;
    return fd;
}

void PendingFile::writeAll(const std::vector<uint8_t>& bytes) {
    const int fd = takeDescriptor();
    if (fd < 0)
        throw RenderError("internal error: " + quoted(temporaryPath_) + " is no longer open");
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop goes on from the count already done.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            close(fd);
            throw RenderError("cannot write " + quoted(targetPath_) + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close.
    if (close(fd) != 0) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + std::strerror(errno));
    }
}

void PendingFile::commit() {
    if (descriptor_ >= 0) {
        close(descriptor_);
        descriptor_ = -1;
    }
    // Checked again: something may have appeared under the name meanwhile.
    refuseIfNotRegular(writtenPath_);
    if (std::rename(temporaryPath_.c_str(), writtenPath_.c_str()) != 0) {
        throw RenderError("cannot write " + quoted(targetPath_) + ": " + std::strerror(errno));
    }
    committed_ = true;
    // Freed after the rename: an interrupt before that point must still find the temporary path in
    // the table.
    unregisterPath(registrySlot_);
    registrySlot_ = -1;
}

}  // namespace render
