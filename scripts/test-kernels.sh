#!/usr/bin/env bash
# test-kernels.sh [--golden-only] TARGET BUILD_DIR [gtest arguments...]
#
# Runs the kernel tests (TARNCOMP_KERNEL_TESTS in targets.sh: what a
# processor model or a kernel can change) and the golden-render check of an
# existing build of TARGET on each processor model the target is tested on
# (see tarncomp_cpu_models in targets.sh: for armhf Cortex-A8 and Cortex-A15,
# for arm64 Cortex-A53 and qemu's "max", under qemu-user; for x86-64 an
# emulated Nehalem, which has no AVX, and this machine natively), once with
# the shipped TarnComp.so, which picks its kernel itself, and once with the
# forced module of every kernel that model can run
# (TarnComp-kernel-<name>.so, through TARNCOMP_TEST_MODULE). The kernel tests
# check that forced modules of kernels the model lacks refuse to load, and
# that the selection takes the fastest kernel the model runs, which they are
# told through TARNCOMP_EXPECTED_KERNEL. The
# whole suite runs once per target elsewhere (test-cross.sh, run-tests.sh).
# --golden-only: the golden renders alone (with TARNCOMP_LIBC_ROOT, on
# another C library; see check-golden.sh).
# Exits non-zero if anything failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

golden_only=0
if [[ ${1:-} == --golden-only ]]; then
    golden_only=1
    shift
fi
if [[ $# -lt 2 ]]; then
    echo "usage: $0 [--golden-only] x86_64|arm64|armhf BUILD_DIR [gtest arguments...]" >&2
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
        if ((!golden_only)) && [[ -x "$dir/tarncomp_tests" ]]; then
            echo "== $target, cpu $model, $module: kernel tests"
            # shellcheck disable=SC2086  # the runner is a word list
            if ! env "${settings[@]}" $runner "$dir/tarncomp_tests" --gtest_brief=1 \
                --gtest_filter="$TARNCOMP_KERNEL_TESTS" "$@"; then
                echo "== $target, cpu $model, $module: kernel tests FAILED" >&2
                status=1
            fi
        fi
        env "${settings[@]}" "$TARNCOMP_ROOT/scripts/check-golden.sh" "$target" "$dir" "$module" ||
            status=1
    done
done
exit $status
