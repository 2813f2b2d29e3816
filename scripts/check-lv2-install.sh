#!/usr/bin/env bash
# check-lv2-install.sh BUILD_DIR
#
# Installs the LV2 bundle of BUILD_DIR with `cmake --install --component lv2`
# into a temporary prefix and checks what a host will find there: the
# bundle under lib/lv2 with its binary, its window's binary and .ttl files,
# the binary the same as the built one, and lilv (lv2info, with LV2_PATH
# naming only that folder) finding the plug-in by its URI with its window
# and all seven presets. Removes the temporary prefix; exits non-zero on
# any failure.
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/tarncomp-lv2-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --component lv2 --prefix "$prefix" >/dev/null
bundle="$prefix/lib/lv2/TarnComp.lv2"
status=0
for file in manifest.ttl TarnComp.ttl presets.ttl TarnComp.so TarnComp_ui.so; do
    if [[ ! -f "$bundle/$file" ]]; then
        echo "check-lv2-install: FAIL: $file missing from $bundle" >&2
        status=1
    fi
done
if ! cmp -s "$bundle/TarnComp.so" "$build/lv2-bundles/TarnComp.lv2/TarnComp.so"; then
    echo "check-lv2-install: FAIL: the installed binary differs from the built one" >&2
    status=1
fi
info="$(LV2_PATH="$prefix/lib/lv2" lv2info urn:korvane:tarncomp 2>&1)" || status=1
for expected in "Name: *Tarn Comp" "Binary: *file://$bundle/TarnComp.so" "Classic Tarn" \
    "Vocal Leveler" "Drum Bus Glue" "Parallel Smash" "Bass Squeeze" "Mix Bus M/S" "Dual Mono" \
    "Has latency: *yes, reported by port 16" "urn:korvane:tarncomp:ui" \
    "Binary: *file://$bundle/TarnComp_ui.so"; do
    if ! grep -q "$expected" <<<"$info"; then
        echo "check-lv2-install: FAIL: lv2info does not show '$expected'" >&2
        status=1
    fi
done
if [[ $status -eq 0 ]]; then
    echo "check-lv2-install: OK ($(ls "$bundle" | tr '\n' ' '))"
fi
exit $status
