#!/usr/bin/env bash
# test-ui-abuse.sh BUILD_DIR [UI_BINARY [HOST]]
#
# The host-abuse matrix of TarnComp's window: every case of BUILD_DIR/HOST
# (default tarncomp-ui-abuse, the LV2 host: parents of depth 24 and 32 and
# none, the parent destroyed, unmapped or reparented first, cleanup without
# idle, two windows, 100 openings and closings, bad port values, odd scale
# factors and sizes) in a process of its own, on an Xvfb server of its own.
# A case passes when the host ends normally and its own X error handler saw
# no error of the window's; the case of 100 openings and closings (named
# ...-100) runs under valgrind, which must report no leak. UI_BINARY
# (default: the built lv2-bundles/TarnComp.lv2/TarnComp_ui.so) lets the same
# matrix judge another build of the window. With HOST tarncomp-vst3-abuse
# and UI_BINARY the built TarnComp.vst3, the matrix runs through the VST 3
# plug view instead (tests/vst3_editor/abuse_host.cpp); with HOST
# tarncomp-clap-abuse and UI_BINARY the built TarnComp.clap, through CLAP's
# gui extension (tests/clap_gui/abuse_host.cpp), where a case also fails if
# destroy leaves a timer or descriptor registered with the host.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 3 ]]; then
    echo "usage: $0 BUILD_DIR [UI_BINARY [HOST]]" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
ui="$(realpath "${2:-$build/lv2-bundles/TarnComp.lv2/TarnComp_ui.so}")"
host="$build/${3:-tarncomp-ui-abuse}"
for tool in Xvfb valgrind; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-ui-abuse: $tool is missing (scripts/setup-deps.sh)" >&2
        exit 1
    fi
done
for file in "$ui" "$host"; do
    if [[ ! -e "$file" ]]; then
        echo "test-ui-abuse: no $file (build the window's binary and $(basename "$host"))" >&2
        exit 1
    fi
done

# Inside the X server: each case in turn, then the verdict.
if [[ "${TARNCOMP_UI_ABUSE_INSIDE:-}" != 1 ]]; then
    # 24-bit screen; Xvfb offers 32-bit ARGB visuals beside it.
    exec env TARNCOMP_UI_ABUSE_INSIDE=1 "$root/scripts/with-xvfb.sh" "$0" "$@"
fi
status=0
while read -r name; do
    runner=()
    if [[ $name == *-100 ]]; then
        runner=(env TARNCOMP_UI_ABUSE_KEEP_LOADED=1 valgrind -q --leak-check=full --errors-for-leak-kinds=definite
            --show-leak-kinds=definite --error-exitcode=9
            --suppressions="$root/tests/lv2_ui/font-caches.supp")
    fi
    if log="$("${runner[@]}" "$host" "$ui" "$name" 2>&1)"; then
        echo "test-ui-abuse: ok: $name"
    else
        echo "test-ui-abuse: FAIL: $name (exit $?)" >&2
        printf '%s\n' "$log" | tail -n 30 >&2
        status=1
    fi
done < <("$host" "$ui" list)
((status == 0)) && echo "test-ui-abuse: all passed"
exit $status
