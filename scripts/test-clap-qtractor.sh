#!/usr/bin/env bash
# test-clap-qtractor.sh [--scan-only] BUILD_DIR
#
# TarnComp.clap in a real CLAP host: Qtractor (Debian's qtractor) on a
# virtual display (Xvfb) with JACK's dummy backend.
#   1. Qtractor's own plug-in scanner (qtractor_plugin_scan) reads
#      BUILD_DIR/TarnComp.clap: "Tarn Comp", 2 audio inputs and outputs,
#      11 parameter inputs and 1 output (the meter), realtime-safe.
#   2. Qtractor opens a session whose one audio track, monitoring its input,
#      has TarnComp.clap inserted; a loud click train (jack_metro) goes into
#      the track, and its output is recorded (jack_rec) and must be neither
#      silent nor the click train unchanged. Then the plug-in's own window is
#      opened from the mixer, as a user does (a double click by xdotool; the
#      step skips, saying so, without it), and a screenshot of Qtractor with
#      it is kept as BUILD_DIR/qtractor-clap.png. Qtractor's engine needs the ALSA
#      sequencer (/dev/snd/seq, the snd-seq kernel module); where there is
#      none (containers), the script skips it and exits 77, as a skip, and
#      scripts/test-clap-qtractor-vm.sh runs it inside a virtual machine.
# --scan-only runs the first part alone (CI runs it so, since its machines
# have no sequencer device and no setup can give them one).
# Needs the optional 'qtractor' packages of scripts/setup-deps.sh (skips,
# saying so, without them) and python3 for reading the recording. Exits
# non-zero on any failure; everything it starts is stopped on exit.
set -euo pipefail
scan_only=false
if [[ ${1:-} == --scan-only ]]; then
    scan_only=true
    shift
fi
if [[ $# -ne 1 ]]; then
    echo "usage: $0 [--scan-only] BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
plugin=$build/TarnComp.clap
scan=/usr/lib/$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)/qtractor/qtractor_plugin_scan
for tool in qtractor Xvfb jackd jack_metro jack_rec jack_connect jack_wait jack_lsp import python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "test-clap-qtractor: SKIPPED: $tool is missing (scripts/setup-deps.sh --qtractor)"
        exit 77
    fi
done
[[ -x $scan ]] || scan=$(dpkg -L qtractor | grep '/qtractor_plugin_scan$' | head -n1)
[[ -f $plugin ]] || {
    echo "test-clap-qtractor: FAIL: no $plugin (build TarnComp_clap)" >&2
    exit 1
}

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "test-clap-qtractor: FAIL: $*" >&2
    for log in "$work"/*.log; do
        [[ -f $log ]] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# 1. The scan.
line=$(echo "CLAP:$plugin" | "$scan" 2>/dev/null | grep '^CLAP|' || true)
echo "qtractor_plugin_scan: $line"
IFS='|' read -r _ name audio midi controls flags _ index _ <<<"$line"
[[ $name == "Tarn Comp" && $audio == 2:2 && $midi == 0:0 && $controls == 11:1 &&
    $flags == *RT* && $index == 0 ]] || fail "Qtractor's scanner read '$line'"

# 2. A session with the plug-in, playing audio.
if $scan_only; then
    echo "test-clap-qtractor: the scan passed"
    exit 0
fi
if [[ ! -e /dev/snd/seq ]]; then
    echo "test-clap-qtractor: the scan passed; the session SKIPPED: no ALSA sequencer" \
        "(/dev/snd/seq), without which Qtractor's engine does not start"
    exit 77
fi
export HOME=$work/home JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=tarncomp-clap-$$
mkdir -p "$HOME/.config/rncbc.org"
# The server picks a free display itself.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
export DISPLAY
jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 20 >/dev/null || fail "JACK did not start"

# Unattended: no splash, no session backup, no auto-connection of the
# master bus to the (dummy) system ports, so the recording hears the track only.
cat >"$HOME/.config/rncbc.org/Qtractor.conf" <<'CONF'
[Options]
Audio\MasterAutoConnect=false
Display\ConfirmRemove=false
[Default]
SessionBackup=false
AutoMonitor=false
[AutoSave]
Enabled=false
[Geometry]
qtractorMixer\visible=true
CONF
cat >"$work/clap.qtr" <<SESSION
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="clap">
 <properties><sample-rate>48000</sample-rate></properties>
 <devices>
  <audio-engine>
   <audio-bus name="Master" mode="duplex">
    <monitor>false</monitor><channels>2</channels><auto-connect>false</auto-connect>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="Comp" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <state>
    <mute>false</mute><solo>false</solo><record>false</record><monitor>true</monitor>
    <gain>1</gain><panning>0</panning>
   </state>
   <plugins>
    <plugin type="CLAP">
     <filename>$plugin</filename><index>0</index><label>com.korvane.tarncomp</label>
     <activated>true</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
SESSION
# The plug-in's window, opened as a user does: a double click on its entry in
# the track's strip of the mixer (shown at start by the settings above; a
# double click opens the plug-in's own editor by default). Without a window
# manager, Qtractor's windows sit where it puts them, so the entry's place in
# the mixer window is the same on every run.
open_window() {
    local mixer geometry x y
    if ! command -v xdotool >/dev/null; then
        echo "test-clap-qtractor: the window SKIPPED: xdotool is missing"
        return
    fi
    mixer=$(xdotool search --name '^Mixer' 2>/dev/null | head -n1 || true)
    [[ -n $mixer ]] || fail "Qtractor showed no mixer"
    geometry=$(xdotool getwindowgeometry --shell "$mixer")
    x=$(sed -n 's/^X=//p' <<<"$geometry")
    y=$(sed -n 's/^Y=//p' <<<"$geometry")
    import -window root "$build/qtractor-mixer.png" 2>/dev/null || true
    # The entry "Tarn Comp" under the strip's name "Comp": the mixer's first
    # column holds the two Master In strips, then comes the track's.
    xdotool mousemove $((x + 206)) $((y + 46)) click --repeat 2 1
    for _ in $(seq 30); do
        xdotool search --name 'Tarn Comp' >/dev/null 2>&1 && break
        sleep 1
    done
    xdotool search --name 'Tarn Comp' >/dev/null 2>&1 || fail "the plug-in's window did not open"
    sleep 3
    # Qtractor frames the plug-in's window at the size the plug-in asks for,
    # 800 x 300; the same double click opens Qtractor's generic parameter form
    # instead when a plug-in offers no window of its own, at another size.
    local window sizes=()
    for window in $(xdotool search --name 'Tarn Comp'); do
        sizes+=("$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p' || true)")
    done
    [[ " ${sizes[*]} " == *" 800x300 "* ]] ||
        fail "the windows named 'Tarn Comp' are ${sizes[*]}, none TarnComp's 800x300"
    echo "test-clap-qtractor: the plug-in's window is open:" \
        "$(xdotool search --name 'Tarn Comp' getwindowname %1), 800x300"
}
(cd "$work" && qtractor "$work/clap.qtr" >"$work/qtractor.log" 2>&1) &
pids+=($!)
# wait_for_port NAME: whether the JACK port NAME appears within a minute (a
# slow machine, or one emulated, takes seconds to start a client).
wait_for_port() {
    local _
    for _ in $(seq 60); do
        jack_lsp 2>/dev/null | grep -qxF "$1" && return 0
        sleep 1
    done
    return 1
}
wait_for_port Qtractor:Master/out_1 || fail "Qtractor made no Master ports"

jack_metro -b 240 -a 0.9 -f 600 -n metro >"$work/metro.log" 2>&1 &
pids+=($!)
wait_for_port metro:240_bpm || fail "jack_metro made no port"
jack_connect metro:240_bpm Qtractor:Master/in_1 || fail "could not connect the click train"
jack_connect metro:240_bpm Qtractor:Master/in_2 || fail "could not connect the click train"
jack_rec -f "$work/out.wav" -d 4 -b 16 Qtractor:Master/out_1 Qtractor:Master/out_2 \
    >"$work/rec.log" 2>&1 || fail "jack_rec failed"

python3 - "$work/out.wav" <<'PY' || fail "the recorded track output is not TarnComp's"
import struct, sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
    width = w.getsampwidth()
samples = [s / 32768 for s in struct.unpack("<%dh" % (len(frames) // 2), frames)] if width == 2 else []
peak = max((abs(s) for s in samples), default=0)
print("recorded %d samples, peak %.3f (the click train peaks at 0.9)" % (len(samples), peak))
sys.exit(0 if 0.01 < peak < 0.85 else 1)
PY
open_window
import -window root "$build/qtractor-clap.png" 2>/dev/null || true
echo "test-clap-qtractor: OK (screenshot: $build/qtractor-clap.png)"
