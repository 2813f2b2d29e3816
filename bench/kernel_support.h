// Whether this machine can run a TarnComp test module forced to one kernel
// (TarnComp-kernel-<name>.so). Running one the CPU lacks would end the whole
// benchmark with an illegal instruction, so unknown names are not run.
#pragma once

#include <string>

namespace peerbench {

enum class KernelSupport { Runs, Lacking, Unknown };

KernelSupport kernelSupport(const std::string& name);

}  // namespace peerbench
