#!/usr/bin/env bash
# test-lv2-ui.sh BUILD_DIR
#
# TarnComp's LV2 window as users meet it, on a real X server (Xvfb) in a
# real host (jalv.gtk3 on JACK's dummy backend), with the built bundle
# BUILD_DIR/lv2-bundles/TarnComp.lv2 and BUILD_DIR/tarncomp-ui-harness:
#   - the UI binary exports lv2ui_descriptor alone and needs nothing beyond
#     X11, cairo, the C library, libm and the loader; lv2info lists the UI;
#   - jalv.gtk3 embeds the window in its own at 800x300; a screenshot of it
#     is not blank; the harness host shows it at 1600x600 with the host
#     scale factor 2 (ui:scaleFactor; jalv 1.6 passes none) and at a size
#     the host sets;
#   - an xdotool drag on the Threshold knob changes jalv's threshold port
#     (read back from the state jalv saves);
#   - with a loud tone (jack_metro) into jalv, jalv reports the meter port
#     moving and the window's meter shows it; with Broken Mtr switched on
#     by a click, the meter port and the window's meter stand still when
#     the tone stops;
#   - 100 openings and closings under valgrind: no X error, no leak, no crash.
# Needs the packages of scripts/setup-deps.sh (its lv2_ui_test_packages)
# and valgrind. Exits non-zero on any failure; everything it starts is
# stopped and its files removed on exit.
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
bundles="$build/lv2-bundles"
ui="$bundles/TarnComp.lv2/TarnComp_ui.so"
harness="$build/tarncomp-ui-harness"
uri=urn:korvane:tarncomp

# The X server, the host, JACK and the screenshot tools come from an
# optional package group: without them the test says it skipped, and exits
# 77, which the runner counts as a skip.
for tool in Xvfb jackd jack_metro jack_connect jack_disconnect jack_wait jalv.gtk3 xdotool \
    xwininfo import identify convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-lv2-ui: SKIPPED: $tool is missing (the optional 'ui' packages of scripts/setup-deps.sh)"
        exit 77
    fi
done
for tool in stdbuf lv2info valgrind readelf nm; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-lv2-ui: $tool is missing (scripts/setup-deps.sh)" >&2
        exit 1
    fi
done
for file in "$ui" "$harness"; do
    if [[ ! -f "$file" ]]; then
        echo "test-lv2-ui: no $file (build TarnComp_lv2_ui and tarncomp-ui-harness)" >&2
        exit 1
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarncomp-ui-test.XXXXXX")"
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop_all EXIT

status=0
fail() {
    echo "test-lv2-ui: FAIL: $*" >&2
    status=1
}
pass() { echo "test-lv2-ui: ok: $*"; }

# wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds.
wait_for() {
    local tries=$(($1 * 5))
    shift
    while ((tries-- > 0)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    return 1
}

# --- The binary and its description ------------------------------------
exports="$(nm -D --defined-only "$ui" | awk '{print $3}' | sort -u | tr '\n' ' ')"
[[ "$exports" == "lv2ui_descriptor " ]] || fail "TarnComp_ui.so exports '$exports'"
needed="$(readelf -d "$ui" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')"
for library in $needed; do
    case "$library" in
    libX11.so.* | libcairo.so.* | libc.so.* | libm.so.* | ld-linux*) ;;
    *) fail "TarnComp_ui.so needs $library" ;;
    esac
done
info="$(LV2_PATH="$bundles" lv2info "$uri")"
for expected in "urn:korvane:tarncomp:ui" "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" \
    "Binary: *file://$bundles/TarnComp.lv2/TarnComp_ui.so"; do
    grep -q "$expected" <<<"$info" || fail "lv2info does not show '$expected'"
done
if [[ $status -eq 0 ]]; then
    pass "TarnComp_ui.so exports lv2ui_descriptor, needs $needed; lv2info lists the UI"
fi

# --- An X server and JACK -----------------------------------------------
Xvfb -displayfd 3 -screen 0 1800x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "test-lv2-ui: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# GTK's settings, recent files and caches go to the temporary folder, not
# to the user's.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export GSETTINGS_BACKEND=memory
export JACK_DEFAULT_SERVER="tarncomp-ui-test-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "test-lv2-ui: jackd did not start" >&2; exit 1; }

# colours PNG: how many colours a screenshot has (fewer than 50 is no picture
# of the window); size_of PNG: its size as WxH.
colours() { identify -format '%k' "$1"; }
size_of() { identify -format '%wx%h' "$1"; }

# --- jalv.gtk3 embeds the window ----------------------------------------
# Line-buffered, so each meter report reaches the log as jalv prints it.
LV2_PATH="$bundles" stdbuf -oL jalv.gtk3 --print-controls --jack-name tarncomp -x "$uri" \
    >"$work/jalv.log" 2>&1 &
jalv=$!
pids+=($jalv)
if ! wait_for 20 xdotool search --name '^TarnComp$'; then
    fail "jalv.gtk3 shows no TarnComp window"
    cat "$work/jalv.log" >&2
    exit 1
fi
window="$(xdotool search --name '^TarnComp$' | head -n1)"
toplevel="$(xdotool search --name '^Tarn Comp$' | head -n1)"
parent="$(xwininfo -id "$window" -children | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')"
rootwin="$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
if [[ -z "$parent" || "$parent" == "$rootwin" ]]; then
    fail "the window is not embedded in jalv's (parent $parent)"
elif ! xwininfo -id "$toplevel" -tree | grep -q "$(printf '0x%x' "$window")"; then
    fail "the window is not inside jalv's window"
fi
sleep 1
import -window "$window" "$work/jalv-scale1.png"
size="$(size_of "$work/jalv-scale1.png")"
[[ "$size" == 800x300 ]] || fail "jalv's TarnComp window is $size, expected 800x300"
count="$(colours "$work/jalv-scale1.png")"
((count >= 50)) || fail "the window's screenshot has $count colours: blank"
if [[ $status -eq 0 ]]; then
    pass "jalv.gtk3 embeds the window, $size, $count colours"
fi

# save_state DIR: jalv's File > Save (Ctrl+S) into DIR.
save_state() {
    xdotool windowfocus --sync "$toplevel"
    xdotool key ctrl+s
    wait_for 10 xdotool search --onlyvisible --name '^Save State$' || return 1
    local dialog
    dialog="$(xdotool search --onlyvisible --name '^Save State$' | head -n1)"
    # The dialog takes keys only once it has settled.
    sleep 1
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 5 "$1"
    sleep 0.3
    # The first Return may only take the completion the dialog offers.
    xdotool key Return
    wait_for 2 test -f "$1/state.ttl" || xdotool key Return
    wait_for 10 test -f "$1/state.ttl"
}
# port_value DIR SYMBOL: the value a saved state holds for a port.
port_value() {
    grep -A1 "lv2:symbol \"$2\"" "$1/state.ttl" 2>/dev/null | sed -n 's/.*pset:value \(.*\)$/\1/p' || true
}

# --- A drag on the Threshold knob ----------------------------------------
read -r knob_x knob_y < <("$harness" "$ui" where threshold)
save_state "$work/before" || fail "jalv did not save its state"
xdotool mousemove --window "$window" "$knob_x" "$knob_y" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$window" "$knob_x" $((knob_y - 5 * step))
    sleep 0.03
done
xdotool mouseup 1
sleep 0.5
save_state "$work/after" || fail "jalv did not save its state"
before="$(port_value "$work/before" threshold)"
after="$(port_value "$work/after" threshold)"
# 50 pixels up of the knob's 200: a quarter of 0..16 more than the default 8.
if [[ "$before" == "8.0" && "$after" == "12.0" ]]; then
    pass "a drag on Threshold moved jalv's threshold port from $before to $after"
else
    fail "a drag on Threshold: jalv's threshold port $before -> $after, expected 8.0 -> 12.0"
fi

# --- The meter with a loud tone, and Broken Mtr --------------------------
# meter_pixels PNG: pixels of the meter's colour in the window.
meter_pixels() {
    convert "$1" -fuzz 4% -fill black +opaque 'rgb(89,191,242)' -fill white -opaque 'rgb(89,191,242)' \
        -format '%[fx:round(mean*w*h)]' info:
}
last_meter() { grep 'grmeter = ' "$work/jalv.log" | tail -n1 | awk '{print $3}'; }
jack_metro -n tone -b 500 -D 100 -a 1 -d 1 -f 1000 -A 0.9 >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for 10 jack_connect tone:500_bpm tarncomp:in_1 || fail "cannot connect the tone"
jack_connect tone:500_bpm tarncomp:in_2 || true
loud() { awk -v v="$(last_meter)" 'BEGIN { exit !(v > 3) }'; }
if wait_for 15 loud; then
    sleep 0.5
    import -window "$window" "$work/meter-loud.png"
    lit="$(meter_pixels "$work/meter-loud.png")"
    if ((lit > 100)); then
        pass "a loud tone: jalv reports $(last_meter) dB of gain reduction, the window's meter shows it ($lit pixels)"
    else
        fail "a loud tone: jalv reports $(last_meter) dB, the window's meter shows $lit pixels"
    fi
else
    fail "a loud tone moved no meter: jalv reports $(last_meter)"
fi
read -r switch_x switch_y < <("$harness" "$ui" where broken)
xdotool mousemove --window "$window" "$switch_x" "$switch_y" click 1
sleep 0.5
held="$(last_meter)"
import -window "$window" "$work/meter-held.png"
jack_disconnect tone:500_bpm tarncomp:in_1
jack_disconnect tone:500_bpm tarncomp:in_2
sleep 2
import -window "$window" "$work/meter-broken.png"
if [[ "$(last_meter)" == "$held" ]] && awk -v v="$held" 'BEGIN { exit !(v > 3) }'; then
    pass "Broken Mtr on, tone stopped: the meter port holds $held dB"
else
    fail "Broken Mtr on, tone stopped: the meter port went from $held to $(last_meter)"
fi
# Only the meter is compared: the static curve beside it may still be
# redrawing after the Threshold drag above, which is no fault of the meter.
meter_area="$("$harness" "$ui" area meter)"
for shot in held broken; do
    convert "$work/meter-$shot.png" -crop "$meter_area" +repage "$work/meter-$shot-area.png"
done
if compare -metric AE "$work/meter-held-area.png" "$work/meter-broken-area.png" null: 2>/dev/null &&
    (($(meter_pixels "$work/meter-broken-area.png") > 100)); then
    pass "the window stands still with it, its meter lit"
else
    fail "the window's meter moved while Broken Mtr was on"
fi
xdotool mousemove --window "$window" "$switch_x" "$switch_y" click 1
quiet() { awk -v v="$(last_meter)" 'BEGIN { exit !(v != "" && v < 0.5) }'; }
wait_for 10 quiet && pass "Broken Mtr off: the meter falls back ($(last_meter) dB)" ||
    fail "Broken Mtr off: the meter port stays at $(last_meter)"
kill "$jalv" 2>/dev/null || true
wait "$jalv" 2>/dev/null || true

# --- The harness host: scale factor 2, and a size the host sets -----------
check_shown() { # NAME EXPECTED_SIZE HARNESS_ARGS...
    local name="$1" expected="$2"
    shift 2
    "$harness" "$ui" show 3 "$@" >"$work/$name.log" 2>&1 &
    local shown=$!
    if ! wait_for 10 grep -q '^window ' "$work/$name.log"; then
        fail "$name: no window"
        cat "$work/$name.log" >&2
        return
    fi
    sleep 0.5
    local id
    id="$(xdotool search --name '^TarnComp$' | head -n1)"
    import -window "$id" "$work/$name.png"
    wait "$shown" || fail "$name: the harness failed"
    local size count
    size="$(size_of "$work/$name.png")"
    count="$(colours "$work/$name.png")"
    if [[ "$size" == "$expected" ]] && ((count >= 50)); then
        pass "$name: $size, $count colours"
    else
        fail "$name: $size with $count colours, expected $expected and a picture"
    fi
}
check_shown scale2 1600x600 scale=2
check_shown resized 1000x450 size=1000x450
grep -q '^requested 1600 600$' "$work/scale2.log" || fail "scale 2: the window did not ask for 1600x600"

# --- 100 openings and closings --------------------------------------------
if valgrind -q --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
    --error-exitcode=9 --suppressions="$root/tests/lv2_ui/font-caches.supp" \
    "$harness" "$ui" cycles 100 >"$work/cycles.log" 2>&1; then
    pass "100 openings and closings under valgrind: no X error, no leak"
else
    fail "100 openings and closings (exit $?):"
    tail -n 40 "$work/cycles.log" >&2
fi

if [[ $status -eq 0 ]]; then
    echo "test-lv2-ui: all passed"
fi
exit $status
