#!/usr/bin/env bash
# measure-instructions.sh BUILD_DIR [tarncomp_peer_bench options...]
#
# Runs BUILD_DIR/tarncomp_peer_bench --instructions under callgrind, which
# collects only inside processReplacing, and prints one line per module
# setting and block size, in the driver's order:
#   KEY BLOCK INSTRUCTIONS_PER_STEREO_FRAME
# Unlike time, the count does not depend on what else the machine is doing.
set -euo pipefail

dir=${1:?usage: measure-instructions.sh BUILD_DIR [tarncomp_peer_bench options...]}
shift
command -v valgrind >/dev/null || { echo "measure-instructions: valgrind is not installed" >&2; exit 1; }
[[ -x "$dir/tarncomp_peer_bench" ]] || {
  echo "measure-instructions: no $dir/tarncomp_peer_bench (configure with -DTARNCOMP_BUILD_BENCHMARKS=ON)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! valgrind --tool=callgrind --collect-atstart=no --log-file="$work/valgrind.log" \
    --callgrind-out-file="$work/counts" "$dir/tarncomp_peer_bench" --instructions "$@" >"$work/driver.log"; then
  cat "$work/driver.log" "$work/valgrind.log" >&2
  echo "measure-instructions: the instruction run failed" >&2
  exit 1
fi

# Each dump is named "KEY BLOCK FRAMES" and numbered in the order taken.
part=1
while [[ -f "$work/counts.$part" ]]; do
  awk '/^desc: Trigger: Client Request: / { key = $5; block = $6; frames = $7 }
       /^totals: / { total = $2 }
       END { if (key != "" && frames > 0) printf "%s %s %.2f\n", key, block, total / frames }' \
    "$work/counts.$part"
  part=$((part + 1))
done
if ((part == 1)); then
  echo "measure-instructions: callgrind wrote no counts" >&2
  exit 1
fi
