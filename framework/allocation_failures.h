// Allocation failures, counted for the whole module.
//
// The module is built without exception support, so operator new cannot
// report exhausted memory by throwing. Instead it counts the failure and
// hands out memory from a small reserve, which keeps the code that asked
// for it well defined. Whoever can still refuse the request as a whole (the
// entry point, the dispatcher) compares the count before and after, and
// discards the result if it changed.
//
// The count is shared by all threads rather than kept per thread: thread-
// local storage in a loaded module is itself allocated on a thread's first
// use, which the C library cannot report either. A failure on another
// thread during a request therefore discards that request too, which with
// memory exhausted is the safe side.
#pragma once

#include <cstdint>

namespace zor {

// Failures recorded so far; only differences matter.
uint32_t allocationFailures();

// Records one failure.
void noteAllocationFailure();

}  // namespace zor
