#!/usr/bin/env bash
# Builds the plug-in and the three-thread host (stress/thread_host.cpp) with
# ThreadSanitizer and runs it; any report fails the run.
#   scripts/thread-test.sh [SECONDS] [SEED]      default 10 seconds, a random seed
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-10}
dir=${TSAN_BUILD_DIR:-$root/build-tsan}

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNCOMP_THREAD_SANITIZE=ON \
  -DTARNCOMP_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target tarncomp_threads

export TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 report_signal_unsafe=1 second_deadlock_stack=1"
"$dir/tarncomp_threads" "$seconds" ${2:+"$2"}
