// The main() of a matrix host whose format loads one module for a case:
// the module goes into the host's own global (its cases reach it there),
// opened by the format's Module::open(binary, error) before the case and
// dropped after it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "abuse/x_host_display.h"

namespace abusehost {

template <typename Module, std::unique_ptr<Module>& kHeld>
struct HeldModule {
    static inline const char* hostName = "";

    static bool load(const char* binary) {
        std::string error;
        kHeld = Module::open(binary, error);
        if (kHeld == nullptr) std::fprintf(stderr, "%s: %s\n", hostName, error.c_str());
        return kHeld != nullptr;
    }
    static void unload() { kHeld.reset(); }
};

// runMatrix for such a host: `codeFile` names the file dlopen loads for a
// binary given on the command line (a bundle's inner library, say).
template <typename Module, std::unique_ptr<Module>& kHeld, std::size_t kCount>
int runModuleMatrix(int argc, char** argv, const char* hostName, const Case (&cases)[kCount],
                    std::string (*codeFile)(const char* binary), Display*& display) {
    using Held = HeldModule<Module, kHeld>;
    Held::hostName = hostName;
    const MatrixHost host = {hostName, cases,      static_cast<int>(kCount),
                             codeFile, Held::load, Held::unload};
    return runMatrix(argc, argv, host, display);
}

}  // namespace abusehost
