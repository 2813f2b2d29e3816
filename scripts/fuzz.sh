#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UBSan, and runs each for a while (60 seconds by default):
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: chunk dispatcher text vst3 clap
# Each run starts from the seed corpus in fuzz/corpus/NAME and the earlier
# failures in fuzz/regressions/NAME; what it learns stays in build-fuzz/.
# An input that breaks the plug-in is copied to fuzz/regressions/NAME/,
# where the test suite replays it (NAME_replay) once committed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(chunk dispatcher text vst3 clap)
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNCOMP_SANITIZE=ON -DTARNCOMP_BUILD_FUZZERS=ON -DTARNCOMP_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${targets[@]}"; do
  work=$dir/corpus/$name
  crashes=$dir/crashes/$name
  rm -rf "$crashes"
  mkdir -p "$work" "$crashes" "fuzz/regressions/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$dir/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$work" "fuzz/corpus/$name" "fuzz/regressions/$name" 2>"$dir/$name.log"; then
    status=1
    tail -n 40 "$dir/$name.log"
    for input in "$crashes"/*; do
      [[ -f $input ]] || continue
      kept=fuzz/regressions/$name/$(basename "$input")
      cp "$input" "$kept"
      echo "fuzz: $name failed; the input is kept as $kept (commit it as a regression test)"
    done
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$dir/$name.log" | tr '\n' ' '
    echo
    echo "fuzz: $name ok"
  fi
done
exit $status
