#!/usr/bin/env bash
# check-golden.sh TARGET BUILD_DIR [MODULE]
#
# Renders the fixed test signal with BUILD_DIR's golden_render and
# TarnComp.so, or MODULE (a file name in BUILD_DIR, e.g. one kernel's
# TarnComp-kernel-sse2.so), the ARM targets under qemu-user (QEMU_CPU picks
# the CPU model), and checks every render against tests/golden/renders.sha256,
# the samples the released plug-in produces. Any difference, in any setting,
# fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

target=${1:?usage: check-golden.sh TARGET BUILD_DIR}
dir=${2:?usage: check-golden.sh TARGET BUILD_DIR}
module=${3:-TarnComp.so}
tarncomp_target "$target"
expected="$TARNCOMP_ROOT/tests/golden/renders.sha256"

renders=$(mktemp -d)
trap 'rm -rf "$renders"' EXIT
"${TARGET_RUN[@]}" "$dir/golden_render" "$dir/$module" "$renders"
if (cd "$renders" && sha256sum --quiet -c "$expected"); then
    echo "check-golden: $target $module${QEMU_CPU:+ (cpu $QEMU_CPU)}: all $(wc -l <"$expected") renders match"
else
    echo "check-golden: FAIL: $target $module${QEMU_CPU:+ (cpu $QEMU_CPU)}: renders differ from the reference" >&2
    exit 1
fi
