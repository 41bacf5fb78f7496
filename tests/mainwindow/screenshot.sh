#!/usr/bin/env bash
# Starts the program on a virtual X server, checks that its window appears at
# its designed size and saves a screenshot for people to look at.
#   screenshot.sh EXECUTABLE OUTDIR
set -euo pipefail
exe=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill "$app" "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/quintabell"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

"$work/quintabell" &
app=$!
info=""
for _ in $(seq 100); do
    info=$(xwininfo -name Quintabell 2>/dev/null || true)
    [ -n "$info" ] && break
    sleep 0.1
done
[ -n "$info" ] || { echo "the window did not appear"; exit 1; }
# Its size is read once it has settled: a window may be mapped before its
# layout gives it its final size.
sleep 1
info=$(xwininfo -name Quintabell)
import -window root "$out/main.png"

width=$(sed -n 's/^ *Width: //p' <<<"$info")
height=$(sed -n 's/^ *Height: //p' <<<"$info")
echo "window ${width}x${height}; screenshot in $out/main.png"
# The client area is 8790 x 5775 twips (586 x 385 pixels) below the menu bar.
[ "$width" -eq 586 ] || { echo "width $width, expected 586"; exit 1; }
[ "$height" -gt 385 ] && [ "$height" -lt 420 ] || { echo "height $height, expected 385 plus the menu bar"; exit 1; }
