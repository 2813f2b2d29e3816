#!/usr/bin/env bash
# check-golden.sh TARGET BUILD_DIR
#
# Renders the fixed test signal with BUILD_DIR's golden_render and
# TarnComp.so (the ARM targets under qemu-user; QEMU_CPU picks the CPU model)
# and checks every render against tests/golden/renders.sha256, the samples the
# released plug-in produces. Any difference, in any setting, fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

target=${1:?usage: check-golden.sh TARGET BUILD_DIR}
dir=${2:?usage: check-golden.sh TARGET BUILD_DIR}
tarncomp_target "$target"
expected="$TARNCOMP_ROOT/tests/golden/renders.sha256"

renders=$(mktemp -d)
trap 'rm -rf "$renders"' EXIT
"${TARGET_RUN[@]}" "$dir/golden_render" "$dir/TarnComp.so" "$renders"
if (cd "$renders" && sha256sum --quiet -c "$expected"); then
    echo "check-golden: $target${QEMU_CPU:+ (cpu $QEMU_CPU)}: all $(wc -l <"$expected") renders match"
else
    echo "check-golden: FAIL: $target${QEMU_CPU:+ (cpu $QEMU_CPU)}: renders differ from the reference" >&2
    exit 1
fi
