#!/usr/bin/env bash
# test-clap-gui.sh BUILD_DIR
#
# TarnComp.clap's window through CLAP's gui extension on a virtual X server
# (Xvfb, through scripts/with-xvfb.sh): BUILD_DIR/tarncomp_clap_gui_tests embeds it in a
# host window, drives it with the host's timers and descriptor watch, and
# makes the calls hosts get wrong. Skips, saying so, without Xvfb (the
# optional window packages of scripts/setup-deps.sh).
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "test-clap-gui: SKIPPED: Xvfb is missing (scripts/setup-deps.sh)"
    exit 77
fi
tests="$1/tarncomp_clap_gui_tests"
[[ -x $tests ]] || {
    echo "test-clap-gui: FAIL: no $tests (build it)" >&2
    exit 1
}
"$(dirname "$0")/with-xvfb.sh" -s "-screen 0 1280x800x24" "$tests" --gtest_brief=1
