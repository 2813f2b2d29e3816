#!/usr/bin/env bash
# with-xvfb.sh [-s "SERVER ARGS"] COMMAND...
#
# Runs COMMAND on an Xvfb server of its own, then stops the server and waits
# for it to be gone. The server picks its own free display (-displayfd), so
# two of these started at once, or one started while another server is
# still shutting down, never share a display or race for one; and it owns
# both its socket file and its abstract socket, so no other server can
# answer COMMAND's connections. A server that dies while COMMAND runs fails
# the run, with the server's log: a test that then cannot open the display
# is not the fault it would seem. The server never resets when its last
# client leaves (-noreset): a test program whose cases, or a script whose
# processes, each connect and disconnect in turn would otherwise meet a
# server in the middle of its reset. SERVER ARGS default to one 24-bit screen
# of 1280x1024 (Xvfb offers 32-bit ARGB visuals beside it).
set -euo pipefail
server_args="-screen 0 1280x1024x24"
if [[ ${1:-} == -s ]]; then
    [[ $# -ge 2 ]] || {
        echo "usage: $0 [-s \"SERVER ARGS\"] COMMAND..." >&2
        exit 2
    }
    server_args=$2
    shift 2
fi
if [[ $# -eq 0 ]]; then
    echo "usage: $0 [-s \"SERVER ARGS\"] COMMAND..." >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is missing (scripts/setup-deps.sh)" >&2
    exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tarncomp-xvfb.XXXXXX")"
server=""
# shellcheck disable=SC2317 # called by the EXIT trap
stop_server() {
    if [[ -n $server ]] && kill -0 "$server" 2>/dev/null; then
        kill -TERM "$server" 2>/dev/null || true
        # Gone before the next server starts: its lock and sockets with it.
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_server EXIT

# shellcheck disable=SC2086 # the server's arguments are words on purpose
Xvfb -displayfd 3 $server_args -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [[ ! -s $work/display ]]; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
display=":$(tr -d '[:space:]' <"$work/display")"

status=0
DISPLAY=$display "$@" || status=$?
if ! kill -0 "$server" 2>/dev/null; then
    echo "with-xvfb: the X server on $display died while the command ran; its log:" >&2
    cat "$work/xvfb.log" >&2
    ((status != 0)) || status=1
fi
exit "$status"
