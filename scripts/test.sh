#!/usr/bin/env bash
# Set up, build and run the whole test suite. GUI tests need a display: a private Xvfb
# and a D-Bus session are started here when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ] || [ "${FELDORA_OWN_XVFB:-1}" = "1" ]; then
    disp=":$(( 90 + RANDOM % 400 ))"
    Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY="$disp"
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
# No sound card is needed: audio goes to a fake sink.
export NO_AT_BRIDGE=1 FELDORA_AUDIO_SINK=fakesink
# Not exec: the shell must live on so that its exit trap stops the Xvfb it started.
status=0
dbus-run-session -- ctest --test-dir build --output-on-failure -j2 "$@" || status=$?
exit $status
