#!/usr/bin/env bash
# Soak: hours of audio through the built module with random automation,
# program changes and oversampling switches (stress/soak.cpp), checking the
# output, the meter's range and that memory stays flat.
#   scripts/soak.sh                short run (15 minutes of audio), as CI runs it
#   scripts/soak.sh --long         release run (10 hours of audio at 48 kHz)
#   scripts/soak.sh [--long] [--seed S] [--minutes M] ...   passed on to tarncomp_soak
# The seed is printed; pass it back with --seed to repeat a run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${SOAK_BUILD_DIR:-$root/build}

minutes=15
args=()
for arg in "$@"; do
  if [[ $arg == --long ]]; then minutes=600; else args+=("$arg"); fi
done

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target TarnComp tarncomp_soak

seed=${SOAK_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
status=0
# The common case and a small block size with a high rate, where the meter
# and the control rate tick over many more blocks.
"$dir/tarncomp_soak" "$dir/TarnComp.so" --minutes "$minutes" --seed "$seed" "${args[@]}" || status=1
"$dir/tarncomp_soak" "$dir/TarnComp.so" --minutes "$((minutes / 3 + 1))" --seed "$((seed ^ 1))" \
  --rate 96000 --block 32 "${args[@]}" || status=1
exit $status
