#!/usr/bin/env bash
# measure-ui-calls.sh BUILD_DIR [UI_BINARY]
#
# What each call a host makes costs TarnComp's LV2 window, in instructions
# under callgrind (never time): BUILD_DIR/tarncomp-ui-abuse calls, on an
# Xvfb server of its own, counts every instantiate, port event, idle call
# (with the curve's measurement running in slices), resize and cleanup
# separately, for the process's first window ("first-" calls: they set up
# the fonts' configuration and draw every glyph for the first time) and for
# a second one. Prints the largest and the mean count of each kind and
# fails when a call of the second window costs more than UI_CALL_LIMIT
# instructions (default 5000000); the first window's are shown, not gated.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 BUILD_DIR [UI_BINARY]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
ui="$(realpath "${2:-$build/lv2-bundles/TarnComp.lv2/TarnComp_ui.so}")"
limit=${UI_CALL_LIMIT:-5000000}
work="$(mktemp -d "${TMPDIR:-/tmp}/tarncomp-ui-calls.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if ! "$(dirname "$0")/with-xvfb.sh" valgrind --tool=callgrind --collect-atstart=no \
    --log-file="$work/valgrind.log" --callgrind-out-file="$work/counts" \
    "$build/tarncomp-ui-abuse" "$ui" calls >"$work/host.log" 2>&1; then
    echo "measure-ui-calls: the host failed:" >&2
    cat "$work/host.log" "$work/valgrind.log" >&2
    exit 1
fi
# Each dump names its call ("desc: Trigger: Client Request: NAME") and
# gives its total ("summary: N" or "totals: N").
for file in "$work"/counts.*; do
    awk '/^desc: Trigger: Client Request:/ { name = $NF }
         /^(summary|totals):/ { total = $2 }
         END { if (name != "") print name, total + 0 }' "$file"
done | awk -v limit="$limit" '
    { n[$1]++; sum[$1] += $2; if ($2 > max[$1]) max[$1] = $2 }
    END {
        printf "%-18s %6s %14s %14s\n", "call", "count", "largest", "mean"
        for (k in n) printf "%-18s %6d %14d %14.0f\n", k, n[k], max[k], sum[k] / n[k] | "sort"
        close("sort")
        for (k in n) {
            if (k ~ /^first-/) continue
            if (max[k] > limit) {
                printf "measure-ui-calls: FAIL: a %s call took %d instructions (limit %d)\n", k, max[k], limit
                failed = 1
            }
        }
        if (!failed) printf "measure-ui-calls: every call within %d instructions\n", limit
        exit failed
    }'
