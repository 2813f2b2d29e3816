/*
 * Builds the ordered list of places where the module may lie and picks the first that holds a
 * regular file. The order of the list is the priority, so an earlier folder hides a later one.
 */
#include "tools/render/plugin_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace render {

namespace {

std::string executableFolder() {
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length. On failure the
    // empty result makes moduleCandidates leave this place out.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return "";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

void addSearchPath(std::vector<std::string>& out, const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return;
    std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // Empty entries are skipped: "/a::/b" gives a candidate in /a and one in /b. After the
        // last entry, start lies one past the end of the list and the loop stops.
        if (end > start) out.push_back(list.substr(start, end - start) + "/" + kModuleFileName);
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> moduleCandidates() {
    std::vector<std::string> out;
    const std::string own = executableFolder();
    if (!own.empty()) out.push_back(own + "/" + kModuleFileName);
#ifdef TARNCOMP_BUILD_MODULE_PATH
    out.push_back(TARNCOMP_BUILD_MODULE_PATH);
#endif
    addSearchPath(out, "LXVST_PATH");
    addSearchPath(out, "VST_PATH");
    if (const char* home = std::getenv("HOME")) {
        out.push_back(std::string(home) + "/.lxvst/" + kModuleFileName);
        out.push_back(std::string(home) + "/.vst/" + kModuleFileName);
    }
    for (const char* folder :
         {"/usr/local/lib/lxvst", "/usr/local/lib/vst", "/usr/lib/lxvst", "/usr/lib/vst"}) {
        out.push_back(std::string(folder) + "/" + kModuleFileName);
    }
    return out;
}

std::optional<std::string> findDefaultModule() {
    for (const std::string& path : moduleCandidates()) {
        // stat follows links, so a link to a module file counts, while a folder of that name is
        // passed over.
        struct stat status = {};
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return path;
    }
    return std::nullopt;
}

}  // namespace render
