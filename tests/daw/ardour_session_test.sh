#!/usr/bin/env bash
# ardour_session_test.sh WAV_TOOL PLUGIN_FILE TYPE ID
#
# The plug-in in a real DAW: Ardour's Lua session tool (ardour<N>-lua) with
# the Dummy audio backend, no user interface. TYPE and ID say how Ardour
# names the plug-in: LXVST and the effect name for the VST 2 module
# (PLUGIN_FILE is TarnComp.so), LV2 and the plug-in URI for an LV2 bundle
# (PLUGIN_FILE is the bundle folder), VST3 and the class name for a VST 3
# bundle (PLUGIN_FILE is the bundle folder). WAV_TOOL is the built wav_tool.
#
# It makes a session with one stereo track playing a test input (a quiet,
# then a loud tone), puts the plug-in first on that track, renders the track
# with Ardour's bounce (offline, latency-compensated, 32-bit float; see
# ardour_session.lua for why not an export of the mix) and checks that
#   - Ardour sees 12 parameters (11 controls for LV2, whose meter is an
#     output port; for VST 3 the 11 controls and the bypass switch) and 7
#     factory programs;
#   - the plug-in reports 31 samples of latency, and Ardour compensates it:
#     with Power off the render equals the input bit for bit;
#   - the loud part comes out compressed (the level difference between the
#     quiet and the loud part shrinks by at least 4 dB);
#   - a program chosen in Ardour changes the output;
#   - Power automated off in the loud part switches the plug-in off there:
#     the render is the one with Power on before, and the input after;
#   - after a session save and reload the parameters read the same and the
#     render is bit-identical to the one made before saving.
# Everything Ardour writes goes to a private temporary HOME; the plug-in is
# found through a private folder, never ~/.vst or ~/.lv2.
#
# Output: what Ardour showed, one line per check, then GoogleTest-style
# "[  PASSED  ] N tests." / "[  FAILED  ] N tests." lines. Exit 0 when all
# checks pass; 1 when any fails; 77 (a skip) with "SKIPPED" when Ardour is not
# installed and cannot be installed (scripts/setup-deps.sh --daw).
# TIMEOUT bounds each Ardour run in seconds (default 300); KEEP_WORK=1 keeps
# the temporary folder (session, renders, Ardour's logs) for a look afterwards;
# ARDOUR_LUA names the session tool to use instead of the newest installed.
#
# Some Ardour releases (8.x) abort at exit ("FATAL: exception not rethrown",
# exit 134) after a script has finished, plug-in or not, in most runs. A run
# that aborts after printing its last line is therefore checked against
# control runs of a one-line script without any plug-in: if one of them
# aborts the same way, the abort is Ardour's own and the run counts, with a
# note saying so. Any other failed exit, an abort before the last line, or
# an abort the control runs do not show, still fails.
set -uo pipefail

if [[ $# -ne 4 ]]; then
    echo "usage: $0 WAV_TOOL PLUGIN_FILE LXVST|LV2|VST3 NAME_OR_URI" >&2
    exit 2
fi
wav_tool=$(realpath "$1")
plugin_file=$(realpath "$2")
plugin_type=$3
plugin_id=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
session_script=$here/ardour_session.lua
timeout_seconds=${TIMEOUT:-300}
rate=48000
frames=120000  # 2.5 s: the quiet quarter, then the loud rest

for needed in "$wav_tool" "$plugin_file"; do
    [[ -e "$needed" ]] || { echo "ardour_session_test: no such file: $needed" >&2; exit 2; }
done

# The newest installed ardour<N>-lua.
find_ardour() {
    compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -V -u | tail -n1
}
ardour_lua=${ARDOUR_LUA:-$(find_ardour)}
if [[ -z "$ardour_lua" ]]; then
    echo "ardour_session_test: Ardour is not installed; trying scripts/setup-deps.sh --daw"
    "$root/scripts/setup-deps.sh" --daw || true
    hash -r
    ardour_lua=$(find_ardour)
fi
if [[ -z "$ardour_lua" ]]; then
    echo "ardour_session_test: SKIPPED: Ardour could not be installed (no ardour<N>-lua)"
    exit 77
fi
ardour_major=$(basename "$ardour_lua")
ardour_major=${ardour_major//[!0-9]/}
echo "ardour_session_test: $("$ardour_lua" --version 2>&1 | head -n1) ($ardour_lua)"
echo "ardour_session_test: $plugin_type '$plugin_id' from $plugin_file"

work=$(mktemp -d)
trap 'if [[ -n "${KEEP_WORK:-}" ]]; then echo "ardour_session_test: kept $work"; else rm -rf "$work"; fi' EXIT
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# The plug-in goes into a private folder, dated an hour back: Ardour trusts
# a VST scan cache only when it is newer than the module, in whole seconds,
# and a module written within the same second as the scan would be missed.
plugins=$work/plugins
mkdir -p "$plugins"
cp -r "$plugin_file" "$plugins/"
touch -h -d "@$(($(date +%s) - 3600))" "$plugins/$(basename "$plugin_file")"
case "$plugin_type" in
LXVST)
    export LXVST_PATH=$plugins VST_PATH=$plugins
    # The Lua session tool only reads the scan cache; Ardour's own scanner
    # writes it.
    scanner=/usr/lib/ardour$ardour_major/ardour-vst-scanner
    if ! LD_LIBRARY_PATH=/usr/lib/ardour$ardour_major timeout "$timeout_seconds" \
        "$scanner" "$plugins/$(basename "$plugin_file")" >"$work/scan.log" 2>&1; then
        echo "ardour_session_test: FAILED: Ardour's VST scanner refused the module:" >&2
        cat "$work/scan.log" >&2
        echo "[  FAILED  ] Ardour's VST scanner accepts the module"
        echo "[  FAILED  ] 1 test."
        exit 1
    fi
    ;;
LV2)
    export LV2_PATH=$plugins:${LV2_PATH:-/usr/lib/lv2}
    ;;
VST3)
    export VST3_PATH=$plugins
    # The bundle's binary is dated back too: the scan cache is checked
    # against it.
    find "$plugins" -exec touch -h -d "@$(($(date +%s) - 3600))" {} +
    scanner=/usr/lib/ardour$ardour_major/ardour-vst3-scanner
    if ! LD_LIBRARY_PATH=/usr/lib/ardour$ardour_major timeout "$timeout_seconds" \
        "$scanner" "$plugins/$(basename "$plugin_file")" >"$work/scan.log" 2>&1; then
        echo "ardour_session_test: FAILED: Ardour's VST 3 scanner refused the bundle:" >&2
        cat "$work/scan.log" >&2
        echo "[  FAILED  ] Ardour's VST 3 scanner accepts the bundle"
        echo "[  FAILED  ] 1 test."
        exit 1
    fi
    ;;
*)
    echo "ardour_session_test: unknown plug-in type '$plugin_type'" >&2
    exit 2
    ;;
esac

passed=0
failed=0
check() {  # NAME DETAIL CONDITION...: one check, passed when CONDITION succeeds
    local name=$1 detail=$2
    shift 2
    if "$@"; then
        passed=$((passed + 1))
        echo "[       OK ] $name${detail:+ ($detail)}"
    else
        failed=$((failed + 1))
        echo "[  FAILED  ] $name${detail:+ ($detail)}"
    fi
}
finish() {
    echo "[  PASSED  ] $passed tests."
    if ((failed > 0)); then
        echo "[  FAILED  ] $failed tests."
        exit 1
    fi
    exit 0
}

# exit_abort LOG STATUS: the signature of an abort at exit, "STATUS: last
# line of the log", when STATUS is a signal's (SIGABRT: 134); else nothing.
exit_abort() {
    (($2 > 128 && $2 != 137)) && echo "$2: $(grep -av '^[A-Z_]* ' "$1" | tail -n1)"
}

# ardour_aborts_alone SIGNATURE: whether Ardour, running a one-line script
# with no plug-in and no session, aborts at exit with SIGNATURE. Ardour's
# abort does not come every time, so up to ten control runs; the answer is
# kept for the later phases. The 'prepare' phase loads no plug-in either, so
# an abort at its exit answers the question without a control run.
control_abort=""
ardour_aborts_alone() {
    local try status
    if [[ -z "$control_abort" ]]; then
        control_abort=none
        # Flushed: an abort drops unflushed output, and the line must show.
        printf 'print("DONE control")\nio.stdout:flush()\n' >"$work/control.lua"
        for try in 1 2 3 4 5 6 7 8 9 10; do
            (cd "$work" && timeout "$timeout_seconds" "$ardour_lua" "$work/control.lua") \
                >"$work/control-$try.log" 2>&1
            status=$?
            grep -qx "DONE control" "$work/control-$try.log" || continue
            if [[ -n $(exit_abort "$work/control-$try.log" $status) ]]; then
                control_abort=$(exit_abort "$work/control-$try.log" $status)
                echo "ardour_session_test: control run $try, no plug-in: Ardour aborts at exit" \
                    "(exit $control_abort)"
                break
            fi
        done
        [[ $control_abort == none ]] &&
            echo "ardour_session_test: control runs, no plug-in: Ardour exits cleanly"
    fi
    [[ $control_abort == "$1" ]]
}

# run PHASE ARGS...: one Ardour session run; its findings land in
# $work/PHASE.out, Ardour's own chatter in $work/PHASE.log.
run() {
    local phase=$1 abort
    (cd "$work" && timeout "$timeout_seconds" "$ardour_lua" "$session_script" "$@") \
        >"$work/$phase.log" 2>&1
    local status=$?
    grep -aE '^[A-Z_]+ ' "$work/$phase.log" >"$work/$phase.out"
    if [[ $status -ne 0 ]] && grep -qx "DONE $phase" "$work/$phase.out"; then
        abort=$(exit_abort "$work/$phase.log" $status)
        if [[ -n $abort && $phase == prepare && -z $control_abort ]]; then
            control_abort=$abort
            echo "ardour_session_test: the 'prepare' run, no plug-in: Ardour aborts at exit" \
                "(exit $abort)"
        fi
        if [[ -n $abort ]] && ardour_aborts_alone "$abort"; then
            echo "ardour_session_test: NOTE: the '$phase' run finished its work and then" \
                "Ardour aborted at exit (exit $abort), as it does without any plug-in;" \
                "not counted as a failure"
            return 0
        fi
    fi
    if [[ $status -ne 0 ]] || ! grep -qx "DONE $phase" "$work/$phase.out"; then
        echo "ardour_session_test: Ardour's '$phase' run failed (exit $status):"
        tail -n 20 "$work/$phase.log"
        return 1
    fi
}
value() {  # PHASE KEY: the rest of the first "KEY ..." line
    sed -n "s/^$2 //p" "$work/$1.out" | head -n1
}

session=$work/session
"$wav_tool" signal "$work/input.wav" "$rate" "$frames" || exit 2
for channel in 0 1; do
    "$wav_tool" channel "$work/input.wav" "$channel" "$work/input-$channel.wav" || exit 2
done

if ! run prepare "$session" tarn "$frames"; then
    check "session with an input region" "" false
    finish
fi
# The bounced silence becomes the test input, one mono file per channel.
while read -r channel path; do
    "$wav_tool" channel "$work/input.wav" "$channel" "$path" || exit 2
done < <(sed -n 's/^SOURCE //p' "$work/prepare.out")

if ! run play "$session" tarn "$plugin_type" "$plugin_id" "$frames"; then
    check "plug-in on a track, renders" "" false
    finish
fi
echo "--- what Ardour showed"
sed -nE 's/^(PLUGIN|PARAMETERS|PROGRAMS|PROGRAM|LATENCY|TRACK_LATENCY) /\1: /p' "$work/play.out"
sed -n 's/^DEFAULT /parameter (default): /p' "$work/play.out"
echo "---"

# rendered PHASE NAME CHANNEL: the file of one channel of a render.
rendered() { sed -n "s/^RENDER $2 $3 //p" "$work/$1.out" | head -n1; }
# compare A0 A1 B0 B1 [START END]: both channels of two stereo pairs of mono
# files (frames START..END-1 only, when given); wav_tool's verdicts in
# $compared; success when both channels are identical.
compare() {
    local left right status=0
    left=$("$wav_tool" compare "$1" "$3" "${@:5}") || status=1
    right=$("$wav_tool" compare "$2" "$4" "${@:5}") || status=1
    compared="left $left; right $right"
    return $status
}
compare_renders() {  # PHASE_A NAME_A PHASE_B NAME_B
    compare "$(rendered "$1" "$2" 0)" "$(rendered "$1" "$2" 1)" \
        "$(rendered "$3" "$4" 0)" "$(rendered "$3" "$4" 1)"
}

# The VST 2 module shows the gain-reduction meter as a twelfth parameter; the
# LV2 plug-in has it as an output port, so Ardour lists eleven controls; the
# VST 3 plug-in's meter is read-only, and its twelfth control is the host's
# bypass switch (its program change Ardour keeps out of the list).
expected_parameters=12
[[ $plugin_type == LV2 ]] && expected_parameters=11
check "Ardour sees $expected_parameters parameters" "$(value play PARAMETERS)" \
  test "$(value play PARAMETERS)" = "$expected_parameters"
check "Ardour sees 7 programs" "$(value play PROGRAMS)" test "$(value play PROGRAMS)" = 7
check "latency 31 reported" "$(value play LATENCY)" test "$(value play LATENCY)" = 31
compare "$work/input-0.wav" "$work/input-1.wav" \
    "$(rendered play power-off 0)" "$(rendered play power-off 1)"
check "latency compensated: with Power off the render is the input" "$compared" test $? -eq 0

# Level difference between the loud and the quiet part, in dB (left channel).
spread() {
    local quiet loud
    quiet=$("$wav_tool" rms "$1" $((frames / 8)) $((frames / 4)) | cut -d' ' -f1)
    loud=$("$wav_tool" rms "$1" $((frames * 5 / 8)) "$frames" | cut -d' ' -f1)
    awk -v q="$quiet" -v l="$loud" 'BEGIN { printf "%.2f", l - q }'
}
in_spread=$(spread "$work/input-0.wav")
out_spread=$(spread "$(rendered play classic 0)")
check "a loud tone comes out compressed" "quiet-to-loud $in_spread dB in, $out_spread dB out" \
    awk -v i="$in_spread" -v o="$out_spread" 'BEGIN { exit !(i - o >= 4) }'
compare_renders play classic play smash
check "a program chosen in Ardour changes the sound" "Classic Tarn against Parallel Smash: $compared" \
    test $? -ne 0

# Power automated off at frame F: until shortly before F the render is the
# one with Power on throughout, and a while after F it is the input. Ardour
# (7.3 and 8.12) gives a VST 3 plug-in automation once per bounce block of
# 8192 frames, at offset 0, and the block that holds the step already gets
# the value after it, up to a block early (VST 2 and LV2 plug-ins get it at
# its frame): 0.2 s before F is the earliest frame allowed to differ.
# Power's glide is short (about 20 ms), but it ends bit for bit on the dry
# signal only when its last fraction has rounded away (under 0.9 s), so the
# comparison with the input starts 1 s after F.
at=$(value play AUTOMATED_AT)
automated=("$(rendered play automated 0)" "$(rendered play automated 1)")
powered=("$(rendered play classic 0)" "$(rendered play classic 1)")
compare "${powered[@]}" "${automated[@]}"
switched="against Power on throughout: $compared"
compare "${powered[@]}" "${automated[@]}" 0 $((at - rate / 5))
check "automation: Power on until shortly before frame $at" "$switched" test $? -eq 0
compare "$work/input-0.wav" "$work/input-1.wav" "${automated[@]}" $((at + rate)) "$frames"
check "automation: Power off from frame $at, the render is the input" \
    "$compared from frame $((at + rate))" test $? -eq 0

if ! run reload "$session" tarn "$frames"; then
    check "session reloads" "" false
    finish
fi
# The gain-reduction meter is a reading that the plug-in writes itself and
# that falls back while the reloaded session idles, not a setting.
settings() { sed -n "s/^$2 //p" "$work/$1.out" | grep -v '^GR Meter='; }
settings play SAVED >"$work/saved.txt"
settings reload RELOADED >"$work/reloaded.txt"
check "parameters survive save and reload" "$(paste -sd, "$work/saved.txt")" \
    cmp -s "$work/saved.txt" "$work/reloaded.txt"
compare_renders play saved reload reloaded
check "the sound survives save and reload" "$compared" test $? -eq 0
finish
