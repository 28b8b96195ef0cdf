#!/usr/bin/env bash
# Set up, build and run the whole test suite. GUI tests need a display: a private Xvfb
# and a D-Bus session are started here when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${DISPLAY:-}" ] || [ "${FELDORA_OWN_XVFB:-1}" = "1" ]; then
    # Xvfb picks a free display itself and writes its number once it accepts connections.
    dispfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dispfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$dispfile"' EXIT
    for _ in $(seq 1 100); do [ -s "$dispfile" ] && break; sleep 0.1; done
    [ -s "$dispfile" ] || { echo "Xvfb ist nicht gestartet" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$dispfile")"
fi
# No sound card is needed: audio goes to a fake sink.
export NO_AT_BRIDGE=1 FELDORA_AUDIO_SINK=fakesink
# Not exec: the shell must live on so that its exit trap stops the Xvfb it started.
status=0
dbus-run-session -- ctest --test-dir build --output-on-failure -j2 "$@" || status=$?
exit $status
