#!/usr/bin/env bash
# bench-peers.sh [BUILD_DIR] [tarncomp_peer_bench options...]
#
# TarnComp against its peers (ZamCompX2 and LSP Compressor Stereo from
# Debian), all loaded into one process: installs what is missing, builds
# BUILD_DIR (default build-bench) with the benchmarks, counts instructions
# per stereo frame under callgrind and then times interleaved rounds with
# thread CPU time. Prints one markdown table (ratios to the cheapest peer,
# ns/frame, instructions/frame), ready to paste into docs/testing.md.
# A peer that is not installed is skipped with a note.
#   BENCH_INSTRUCTIONS=0   skip the callgrind run (time only)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-bench
if [[ $# -gt 0 && $1 != -* ]]; then
  dir=$1
  shift
fi

if ! scripts/setup-deps.sh --bench >&2; then
  echo "bench-peers: note: could not install every package; missing peers will be skipped" >&2
fi

if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTARNCOMP_BUILD_TESTS=OFF >/dev/null
fi
cmake -S . -B "$dir" -DTARNCOMP_BUILD_BENCHMARKS=ON >/dev/null
# The whole tree, so that any kernel test modules beside TarnComp.so are current.
cmake --build "$dir" -j "${JOBS:-2}" >&2

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
if [[ "${BENCH_INSTRUCTIONS:-1}" != 0 ]]; then
  if command -v valgrind >/dev/null; then
    echo "bench-peers: counting instructions under callgrind" >&2
    scripts/measure-instructions.sh "$dir" "$@" >"$figures"
  else
    echo "bench-peers: note: valgrind is missing, no instruction counts" >&2
  fi
fi
echo "bench-peers: timing interleaved rounds" >&2
"$dir/tarncomp_peer_bench" --instruction-figures "$figures" "$@"
