#!/usr/bin/env bash
# check-golden.sh TARGET BUILD_DIR [MODULE]
#
# Renders the fixed test signal with BUILD_DIR's golden_render and
# TarnComp.so, or MODULE (a file name in BUILD_DIR, e.g. one kernel's
# TarnComp-kernel-sse2.so), the ARM targets under qemu-user (QEMU_CPU picks
# the CPU model), and checks every render against tests/golden/renders.sha256,
# the samples the released plug-in produces. Any difference, in any setting,
# fails.
# With TARNCOMP_LIBC_ROOT set to a folder of unpacked Debian runtimes, one
# per architecture (scripts/fetch-debian-libc.sh makes it), golden_render
# runs on that C library instead of the machine's own: started through the
# library's own loader with its folder first on the search path, so the
# module's libm calls resolve there too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/targets.sh"

target=${1:?usage: check-golden.sh TARGET BUILD_DIR}
dir=${2:?usage: check-golden.sh TARGET BUILD_DIR}
module=${3:-TarnComp.so}
tarncomp_target "$target"
expected="$TARNCOMP_ROOT/tests/golden/renders.sha256"

run=("${TARGET_RUN[@]}")
where="$target $module${QEMU_CPU:+ (cpu $QEMU_CPU)}"
if [[ -n "${TARNCOMP_LIBC_ROOT:-}" ]]; then
    tarncomp_libc_run "$TARNCOMP_LIBC_ROOT"
    run=("${TARGET_RUN[@]}")
    where+=" on $(basename "$TARNCOMP_LIBC_ROOT")"
fi

renders=$(mktemp -d)
trap 'rm -rf "$renders"' EXIT
"${run[@]}" "$dir/golden_render" "$dir/$module" "$renders"
if (cd "$renders" && sha256sum --quiet -c "$expected"); then
    echo "check-golden: $where: all $(wc -l <"$expected") renders match"
else
    echo "check-golden: FAIL: $where: renders differ from the reference" >&2
    exit 1
fi
