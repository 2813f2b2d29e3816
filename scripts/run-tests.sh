#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of the project:
#   native x86-64 build and tests (module, framework, signal path, renderer),
#   the renderer built with clang as well,
#   export and dependency checks of the VST 2 module and the LV2 binary,
#   the LV2 bundle in lilv and lv2apply against the VST 2 module,
#   the module in a real DAW (Ardour, headless; skipped when it cannot be installed),
#   the instruction-count gate (callgrind, against bench/instructions-baseline.txt),
#   the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
#   the suite and the golden renders with every signal kernel,
#   an exhaustive check of the C library's log10f on each target,
#   the arm64 and armhf builds with the suite under qemu-user, on each
#   target's baseline and newer processor models,
#   the fuzz targets, the three-thread host under ThreadSanitizer, a short soak,
#   the bit-identity comparison of the three targets' output,
#   and the Debian packages of the three targets: built, checked with
#   lintian, the amd64 one installed, used and purged again.
# The last line is the total: "N passed, N failed" (GoogleTest cases, plus one
# failure for every step that failed outside GoogleTest).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
logs=$root/build-logs
rm -rf "$logs"; mkdir -p "$logs"

passed=0
failed=0
failed_steps=()

# step NAME COMMAND...: runs a step, shows its output, adds its GoogleTest counts.
step() {
  local name=$1; shift
  local log=$logs/$name.log
  echo "=== $name"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local p f
  p=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | awk '{s+=$4} END {print s+0}')
  f=$(grep -aoE '^\[  FAILED  \] [0-9]+ test' "$log" | awk '{s+=$4} END {print s+0}')
  passed=$((passed + p))
  failed=$((failed + f))
  if [[ $status -ne 0 ]]; then
    failed_steps+=("$name")
    [[ $f -eq 0 ]] && failed=$((failed + 1))
    echo "=== $name: FAILED (exit $status)"
  else
    echo "=== $name: ok"
  fi
  return 0
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

# The renderer with clang instead of GCC: its warnings differ, and -Werror
# applies to both. Only the renderer's targets, to keep the step short.
build_renderer_with_clang() {
  CC=clang CXX=clang++ cmake -S "$root" -B build-clang -DCMAKE_BUILD_TYPE=Release \
    -DTARNCOMP_BUILD_RENDERER=ON -DTARNCOMP_BUILD_TESTS=OFF >/dev/null &&
    cmake --build build-clang -j "$jobs" --target tarncomp-render tarncomp-factory-bank
}

run_native_suite() {
  local dir=$1 status=0
  "$dir/tarncomp_tests" --gtest_brief=1 || status=1
  if [[ -x "$dir/tarncomp_realtime_tests" ]]; then
    "$dir/tarncomp_realtime_tests" --gtest_brief=1 || status=1
  fi
  if [[ -x "$dir/tarncomp_render_tests" ]]; then
    "$dir/tarncomp_render_tests" --gtest_brief=1 || status=1
  fi
  "$dir/tarncomp_lv2_tests" --gtest_brief=1 || status=1
  if [[ -x "$dir/tarncomp_lv2_ui_tests" ]]; then
    "$dir/tarncomp_lv2_ui_tests" --gtest_brief=1 || status=1
  fi
  if [[ -x "$dir/tarncomp_lilv_tests" ]]; then
    "$dir/tarncomp_lilv_tests" --gtest_brief=1 || status=1
  fi
  # Fuzz seeds and the inputs that once broke the plug-in, replayed.
  local name inputs
  for name in chunk dispatcher text; do
    inputs=("$root/fuzz/corpus/$name")
    [[ -d "$root/fuzz/regressions/$name" ]] && inputs+=("$root/fuzz/regressions/$name")
    "$dir/${name}_replay" "${inputs[@]}" || status=1
  done
  return $status
}

step setup scripts/setup-deps.sh
step check-format scripts/check-format.sh
step build-native configure_and_build build -DTARNCOMP_BUILD_RENDERER=ON -DTARNCOMP_BUILD_BENCHMARKS=ON
step test-native run_native_suite build
check_native_modules() {
  local module status=0
  for module in build/TarnComp.so build/TarnComp-kernel-*.so; do
    scripts/check-module.sh "$module" x86_64 || status=1
  done
  return $status
}
step check-module-native check_native_modules
step check-lv2-binary-native scripts/check-module.sh build/lv2-bundles/TarnComp.lv2/TarnComp.so \
  x86_64 lv2_descriptor
step check-lv2-install scripts/check-lv2-install.sh build
# The LV2 window in jalv.gtk3 under Xvfb, and opened and closed 100 times under valgrind.
step lv2-ui scripts/test-lv2-ui.sh build
step golden-native scripts/check-golden.sh x86_64 build
# The C library's log10f, which the linked gain computer relies on, checked
# over every float here and on the emulated baseline processor (the library
# picks its code by processor).
check_libm_native() {
  build/tarncomp_libm_tests --gtest_brief=1 &&
    QEMU_CPU=Nehalem qemu-x86_64 build/tarncomp_libm_tests --gtest_brief=1
}
step libm-native check_libm_native
# Every kernel, each through its forced module, on an emulated baseline
# processor and on this machine.
step kernels-x86_64 scripts/test-kernels.sh x86_64 build
step daw-ardour-vst2 tests/daw/ardour_session_test.sh build/daw_wav_tool build/TarnComp.so \
  LXVST "Tarn Comp"
step daw-ardour-lv2 tests/daw/ardour_session_test.sh build/daw_wav_tool build/lv2-bundles/TarnComp.lv2 \
  LV2 urn:korvane:tarncomp
step build-clang-renderer build_renderer_with_clang
# Cost per frame in instructions under callgrind, against the committed baseline (never time).
step check-instructions scripts/check-instructions.sh build

# Sanitizer reports abort the process, so any report fails the step.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step build-sanitize configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNCOMP_SANITIZE=ON -DTARNCOMP_BUILD_RENDERER=ON
step test-sanitize run_native_suite build-sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS

# Hostile use: libFuzzer targets (ASan and UBSan) for a minute each, the
# three-thread host under ThreadSanitizer for a minute, and a short soak.
step fuzz scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
step thread-sanitizer scripts/thread-test.sh "${THREAD_TEST_SECONDS:-60}"
step soak scripts/soak.sh

for target in arm64 armhf; do
  step "test-$target" scripts/test-cross.sh "$target"
done
step compare-targets scripts/compare-targets.sh
step build-packages scripts/build-packages.sh
step check-packages scripts/package-check.sh --no-build

echo
if ((${#failed_steps[@]})); then
  echo "failed steps: ${failed_steps[*]}"
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 && ${#failed_steps[@]} -eq 0 ]]
