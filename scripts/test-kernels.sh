#!/usr/bin/env bash
# test-kernels.sh TARGET BUILD_DIR [gtest arguments...]
#
# Runs the test suite and the golden-render check of an existing build of
# TARGET on each processor model the target is tested on (see
# tarncomp_cpu_models in targets.sh: for armhf Cortex-A8 and Cortex-A15, for
# arm64 Cortex-A53 and qemu's "max", under qemu-user; for x86-64 an emulated
# Nehalem, which has no AVX, and this machine natively), once
# with the shipped TarnComp.so, which picks its kernel itself, and once with
# the forced module of every kernel that model can run
# (TarnComp-kernel-<name>.so, through TARNCOMP_TEST_MODULE). The suite itself
# checks that forced modules of kernels the model lacks refuse to load, and
# that the selection takes the fastest kernel the model runs, which it is
# told through TARNCOMP_EXPECTED_KERNEL.
# Exits non-zero if anything failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

if [[ $# -lt 2 ]]; then
    echo "usage: $0 x86_64|arm64|armhf BUILD_DIR [gtest arguments...]" >&2
    exit 2
fi
target=$1
dir=$(cd "$2" && pwd)
shift 2
tarncomp_target "$target" || exit 2
models=$(tarncomp_cpu_models "$target") || exit 2

status=0
for entry in $models; do
    model=${entry%%:*}
    modules=(TarnComp.so)
    IFS=, read -r -a kernels <<<"${entry#*:}"
    for kernel in "${kernels[@]}"; do modules+=("TarnComp-kernel-$kernel.so"); done
    for module in "${modules[@]}"; do
        # The kernel the selection must take on this model: the fastest it runs.
        settings=(TARNCOMP_TEST_MODULE="$dir/$module" TARNCOMP_EXPECTED_KERNEL="${kernels[-1]}")
        [[ $model != native ]] && settings+=(QEMU_CPU="$model")
        # The runner for this model (qemu-x86_64 for an emulated x86-64 one).
        runner=$(env "${settings[@]}" bash -c \
            'source "$1"; tarncomp_target "$2" && echo "${TARGET_RUN[*]}"' _ \
            "$TARNCOMP_ROOT/scripts/targets.sh" "$target")
        for binary in tarncomp_tests tarncomp_realtime_tests; do
            [[ -x "$dir/$binary" ]] || continue
            echo "== $target, cpu $model, $module: $binary"
            # shellcheck disable=SC2086  # the runner is a word list
            if ! env "${settings[@]}" $runner "$dir/$binary" --gtest_brief=1 "$@"; then
                echo "== $target, cpu $model, $module: $binary FAILED" >&2
                status=1
            fi
        done
        env "${settings[@]}" "$TARNCOMP_ROOT/scripts/check-golden.sh" "$target" "$dir" "$module" ||
            status=1
    done
done
exit $status
