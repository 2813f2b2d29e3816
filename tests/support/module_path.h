// Which TarnComp module the tests load: the one built beside them, or the
// module named by the environment variable TARNCOMP_TEST_MODULE, so the whole
// suite can run against each kernel's forced module
// (TarnComp-kernel-<name>.so) and under any processor model.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

inline std::string modulePath() {
    const char* chosen = std::getenv("TARNCOMP_TEST_MODULE");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen)
                                                : std::string(TARNCOMP_BUILT_MODULE);
}

}  // namespace testsupport
