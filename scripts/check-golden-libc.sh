#!/usr/bin/env bash
# check-golden-libc.sh TARGET BUILD_DIR [RELEASE]     (default RELEASE: trixie)
#
# RELEASE is a Debian release or suite name: trixie (Debian 13, glibc 2.41)
# or sid (unstable, glibc 2.43 at the time of writing) are the ones CI runs.
#
# The golden renders of an existing build of TARGET on another Debian
# release's C library: a new release may round the maths functions
# differently, and the plug-in must give the same samples whatever library
# its host runs on. Fetches that release's libc6 for the three targets once
# (scripts/fetch-debian-libc.sh, cached, no change to the system) and runs
# golden_render through that library's own loader, natively or under
# qemu-user, on every processor model with every kernel it can run
# (scripts/test-kernels.sh --golden-only). The LV2 binary is held to the
# same samples through its comparison with the module (Lv2SameSamples in
# tarncomp_lv2_tests), run on that library on the baseline model. Skips,
# saying so and exiting 77, when the Debian archive keyring is missing. Exits non-zero on
# any difference.
set -euo pipefail
if [[ $# -lt 2 ]]; then
    echo "usage: $0 x86_64|arm64|armhf BUILD_DIR [RELEASE]" >&2
    exit 2
fi
here=$(dirname "${BASH_SOURCE[0]}")
if [[ ! -r /usr/share/keyrings/debian-archive-keyring.gpg ]]; then
    echo "check-golden-libc: SKIPPED: no Debian archive keyring (debian-archive-keyring)"
    exit 77
fi
libc=$("$here/fetch-debian-libc.sh" "${3:-trixie}" | tail -n1)
echo "check-golden-libc: $(cat "$libc/.complete")"
status=0
TARNCOMP_LIBC_ROOT=$libc "$here/test-kernels.sh" --golden-only "$1" "$2" || status=1

source "$here/targets.sh"
models=$(tarncomp_cpu_models "$1")
baseline=${models%%:*}
[[ $baseline != native ]] && export QEMU_CPU=$baseline
tarncomp_target "$1"
tarncomp_libc_run "$libc"
if [[ -x "$2/tarncomp_lv2_tests" ]]; then
    echo "== $1, cpu $baseline, on $(basename "$libc"): the LV2 binary against the module"
    "${TARGET_RUN[@]}" "$2/tarncomp_lv2_tests" --gtest_brief=1 --gtest_filter='Lv2SameSamples.*' ||
        status=1
fi
exit $status
