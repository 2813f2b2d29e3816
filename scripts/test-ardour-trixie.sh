#!/usr/bin/env bash
# test-ardour-trixie.sh [FORMAT...]     (FORMAT: vst3 | vst2 | lv2; default all three)
#
# The Ardour session test (tests/daw/ardour_session_test.sh) on Debian 13's
# Ardour 8, on a machine that runs another release: scripts/test-debian.sh
# builds (or reuses) a Debian 13 root, clones the committed tree into it,
# installs only what the plug-ins and the test need (setup-deps.sh --main
# and --daw), builds the plug-ins and the test's WAV helper, and runs the
# test once per FORMAT. Each command's exit status, wall time and last lines
# are printed; the whole logs stay in build-debian-trixie/ (command-N.log).
# Needs root. A first run, which builds the root, takes about half an hour
# on a 2-core machine; later ones reuse it. Not a CI step.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($#)) || set -- vst3 vst2 lv2

commands=(
    "scripts/setup-deps.sh --main && scripts/setup-deps.sh --daw"
    # The native build of what the test loads: the three plug-ins, and the WAV helper.
    "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null &&
     cmake --build build -j2 --target TarnComp TarnComp_lv2 TarnComp_vst3 daw_wav_tool"
)
for format in "$@"; do
    case $format in
    vst3) arguments='build/TarnComp.vst3 VST3 "Tarn Comp"' ;;
    vst2) arguments='build/TarnComp.so LXVST "Tarn Comp"' ;;
    lv2) arguments='build/lv2-bundles/TarnComp.lv2 LV2 urn:korvane:tarncomp' ;;
    *)
        echo "usage: $0 [vst3|vst2|lv2]..." >&2
        exit 2
        ;;
    esac
    commands+=("tests/daw/ardour_session_test.sh build/daw_wav_tool $arguments")
done
exec "$here/test-debian.sh" trixie "${commands[@]}"
