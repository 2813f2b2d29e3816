#!/usr/bin/env bash
# test-cross.sh TARGET      (TARGET: arm64 | armhf)
#
# Cross-builds TARGET (Release, with tests) in build-TARGET/ at the top of the
# repository, checks the exports and dependencies of the module, of every
# kernel's forced module, of the LV2 binary, of the VST 3 binary and of
# TarnComp.clap, runs every test binary under qemu-user with the cross
# sysroot as the loader prefix on the target's baseline processor model (the
# first of tarncomp_cpu_models), and then the kernel tests and the golden
# renders on the baseline and newer models with every kernel each can run
# (scripts/test-kernels.sh), and the golden renders of the VST 3 bundle and
# of TarnComp.clap on every model.
# The tests dlopen the built TarnComp.so by its absolute path, which qemu
# finds on the real file system after looking in the sysroot.
# Runs whichever of tarncomp_tests, tarncomp_realtime_tests,
# tarncomp_lv2_tests, tarncomp_vst3_tests, tarncomp_clap_tests and
# tarncomp_render_tests were built (the renderer needs libraries the cross
# sysroots lack, so its tests are normally absent there; the lilv tests are
# built natively only).
# Prints each binary's GoogleTest summary; exits non-zero on any failure.
# JOBS sets the build parallelism (default 2); further arguments after
# TARGET are passed to every test binary (e.g. --gtest_filter=...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

if [[ $# -lt 1 || ( "$1" != arm64 && "$1" != armhf ) ]]; then
    echo "usage: $0 arm64|armhf [gtest arguments...]" >&2
    exit 2
fi
target="$1"
shift
tarncomp_target "$target"
build="$TARNCOMP_ROOT/build-$target"

echo "== $target: building in $build"
start=$SECONDS
tarncomp_configure "$target" "$build" -DTARNCOMP_BUILD_TESTS=ON
cmake --build "$build" -j "$TARNCOMP_JOBS"
echo "== $target: built in $((SECONDS - start)) s"

for module in "$build"/TarnComp.so "$build"/TarnComp-kernel-*.so; do
    "$TARNCOMP_ROOT/scripts/check-module.sh" "$module" "$target"
done
"$TARNCOMP_ROOT/scripts/check-module.sh" "$build/lv2-bundles/TarnComp.lv2/TarnComp.so" "$target" \
    lv2_descriptor
"$TARNCOMP_ROOT/scripts/check-module.sh" "$build/TarnComp.vst3/Contents/$TARGET_VST3_ARCH/TarnComp.so" \
    "$target" GetPluginFactory,ModuleEntry,ModuleExit
"$TARNCOMP_ROOT/scripts/check-module.sh" "$build/TarnComp.clap" "$target" clap_entry

status=0
ran=0
binaries=(tarncomp_tests tarncomp_realtime_tests tarncomp_lv2_tests tarncomp_vst3_tests
    tarncomp_clap_tests tarncomp_render_tests)
models=$(tarncomp_cpu_models "$target")
baseline=${models%%:*}
for binary in "${binaries[@]}"; do
    [[ -x "$build/$binary" ]] || continue
    ran=$((ran + 1))
    echo "== $target: $binary under ${TARGET_RUN[0]}, cpu $baseline"
    start=$SECONDS
    if ! QEMU_CPU=$baseline "${TARGET_RUN[@]}" "$build/$binary" --gtest_brief=1 "$@"; then
        status=1
    fi
    echo "== $target: $binary took $((SECONDS - start)) s"
done
if ! "$TARNCOMP_ROOT/scripts/test-kernels.sh" "$target" "$build" "$@"; then
    status=1
fi
# The VST 3 bundle and TarnComp.clap render the golden signal through their
# test hosts on each processor model, with the kernel each picks there itself.
for model in $models; do
    for format in TarnComp.vst3 TarnComp.clap; do
        if ! QEMU_CPU=${model%%:*} "$TARNCOMP_ROOT/scripts/check-golden.sh" "$target" "$build" \
            "$format"; then
            status=1
        fi
    done
done
if [[ $ran -eq 0 ]]; then
    echo "== $target: no test binary was built" >&2
    exit 1
fi
if [[ $status -ne 0 ]]; then
    echo "== $target: FAILED" >&2
else
    echo "== $target: all tests passed"
fi
exit $status
