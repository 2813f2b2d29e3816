/*
 * Stops a run whose output would land on another file it uses. Each path first becomes an
 * Identity, made of a resolved name plus device and inode, and the pairs are then compared. Both
 * halves are needed: hard links differ in name, and a file still to be created has no inode. The
 * answer describes the file system at the moment of the call.
 */
#include "tools/render/file_clashes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/render/cli_options.h"
#include "tools/render/render_error.h"

namespace render {

namespace {

struct Identity {
    std::string resolved;  // empty when it cannot be told
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

std::string resolvedPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result, so it is copied and freed here.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    // Not there yet: the folder it would be created in, resolved, and its name.
    const size_t slash = path.find_last_of('/');
    // The slash stays with the folder, so that "/a.wav" is looked up in "/" and not in an empty
    // path.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "";
    if (char* resolved = realpath(folder.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        // The root already ends in a slash; dropping it gives "/a.wav" instead of "//a.wav", which
        // would not match as text.
        return (result == "/" ? "" : result) + "/" + name;
    }
    return "";
}

Identity identify(const FileUse& use) {
    Identity identity;
    struct stat status = {};
    // "-" is special for outputs only; as an input it is an ordinary file name. When standard
    // output is a pipe or terminal the identity stays blank and matches nothing.
    if (use.path == kStandardOutput && use.output) {
        if (fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
            identity.exists = true;
            identity.device = status.st_dev;
            identity.inode = status.st_ino;
        }
        return identity;
    }
    identity.resolved = resolvedPath(use.path);
    if (stat(use.path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

bool sameFile(const Identity& a, const Identity& b) {
    if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return true;
    // Two unresolvable paths are both empty, which must not count as being equal.
    return !a.resolved.empty() && a.resolved == b.resolved;
}

std::string named(const FileUse& use) {
    return use.role + " " +
           (use.path == kStandardOutput && use.output ? "(standard output)" : quoted(use.path));
}

}  // namespace

void refuseFileClashes(const std::vector<FileUse>& files) {
    std::vector<Identity> identities;
    for (const FileUse& use : files) identities.push_back(identify(use));
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Two inputs may share a file, since reading it twice harms nothing.
            if (!files[i].output && !files[j].output) continue;
            if (!sameFile(identities[i], identities[j])) continue;
            // At least one of the pair is an output here. It is named first, so the message reads
            // correctly whichever way round they were listed.
            const FileUse& output = files[i].output ? files[i] : files[j];
            const FileUse& other = files[i].output ? files[j] : files[i];
            if (other.output) {
                throw UsageError(named(output) + " is the same file as " + named(other) +
                                 "; each output needs a file of its own");
            }
            throw UsageError(named(output) + " is the same file as " + named(other) +
                             ", which it would replace; choose another name");
        }
    }
}

}  // namespace render
