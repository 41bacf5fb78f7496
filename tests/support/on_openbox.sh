#!/usr/bin/env bash
# Runs a command on a virtual X server of its own with a real window manager
# (openbox), so that windows get frames, placement and activation as on a
# desktop. The command sees DISPLAY set and QT_QPA_PLATFORM=xcb.
#   on_openbox.sh [--size WxH] COMMAND [ARGUMENTS...]
set -euo pipefail
size=1280x1024
if [ "${1:-}" = --size ]; then
    size=$2
    shift 2
fi
work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
# A loaded machine (a test run on every core) can take many seconds here.
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# A configuration of its own, so that a user's openbox settings don't matter.
mkdir -p "$work/config/openbox"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
HOME="$work" openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "openbox did not start"; exit 1; }

export QT_QPA_PLATFORM=xcb
"$@"
