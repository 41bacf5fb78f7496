#!/usr/bin/env bash
# Starts the program on a virtual X server, checks that its window appears at
# its designed size and saves a screenshot for people to look at.
#   screenshot.sh EXECUTABLE OUTDIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# An X server and a session bus of its own, without a window manager.
if [ -z "${QB_TEST_SESSION:-}" ]; then
    exec bash "$here/../support/on_openbox.sh" --no-wm --size 1024x768 bash "$0" "$@"
fi
exe=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
app=""
# The program is ended before its folder goes; the clean-up leaves the
# script's status as it was.
trap 'status=$?; set +e; [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"; rm -rf "$work"; exit $status' EXIT
cp "$exe" "$work/quintabell"
# shellcheck source=../support/drive_program.sh
source "$here/../support/drive_program.sh"
# The program chooses the platform itself.
unset QT_QPA_PLATFORM

"$work/quintabell" &
app=$!
await_main_window
# The client area is 8790 x 5775 twips (586 x 385 pixels) below the menu bar.
# A window may be mapped before its layout gives it its final size: the size
# is read once it is the designed one, or the limit has passed.
designed() {
    read -r _ _ width height <<<"$(geometry "$win")"
    [ "$width" -eq 586 ] && [ "$height" -gt 385 ] && [ "$height" -lt 420 ]
}
poll "$step_limit" designed || true
read -r _ _ width height <<<"$(geometry "$win")"
import -window root "$out/main.png"
echo "window ${width}x${height}; screenshot in $out/main.png"
[ "$width" -eq 586 ] || { echo "width $width, expected 586"; exit 1; }
[ "$height" -gt 385 ] && [ "$height" -lt 420 ] || { echo "height $height, expected 385 plus the menu bar"; exit 1; }
