#!/usr/bin/env bash
# Runs a test program on a virtual X server of its own, with Qt on xcb, so
# that other X clients (xclip) can talk to it.
#   on_xvfb.sh EXECUTABLE [ARGUMENTS...]
set -euo pipefail
exe=$1
shift
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }

export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
"$exe" "$@"
