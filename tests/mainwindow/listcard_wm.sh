#!/usr/bin/env bash
# How the entry list and the card draw awkward texts, on a real X server
# under a real window manager, compared as pixels: a line break in a list
# line shows as a space (the list looks as it does for a book with spaces
# there), and an empty telephone "()" shows two brackets apart on the card
# and in the magnifier, not a "0". Run it through on_openbox.sh on a
# 1280 x 1024 screen:
#   on_openbox.sh listcard_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$exe" "$work/quintabell"
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# A book sorted by comments, both entries under tab C; Ann Lee's comments
# begin with $1. Her telephones 2 and fax are empty, as the editor stores them.
book() {
    {
        record Lee Ann "" "" "" "" "" "" "(555)1234" "()" "()" "" "$1"
        record Kim Bo "" "" "" "" "" "" "(617)555-0102" "()" "()" "" "Cz later"
    } >"$work/quintabl.dat"
    printf '[qbsettings]\r\ntoolbar=-1\r\nsortkey=6\r\n' >"$work/quintabl.ini"
}

crop() { # x y width height → the pixels as hex, one "rrggbb" a line
    import -window root -crop "$3x$4+$1+$2" -depth 8 rgb:- | od -An -v -tx1 -w3 | tr -d ' '
}

# Waits until the region (x y width height) shows something other than
# `before` and holds still; prints its checksum (5 s at most).
settled() {
    local before=$5 last="" now
    for _ in $(seq 50); do
        now=$(crop "$1" "$2" "$3" "$4" | md5sum)
        [ "$now" != "$before" ] && [ "$now" = "$last" ] && break
        last=$now
        sleep 0.1
    done
    echo "$now"
}

# How many runs of columns in the region hold a pixel other than its
# background, the colour of its top-right pixel: glyphs that touch make one.
# A column black from top to bottom is a box's border, not ink.
ink_runs() {
    local w=$3
    crop "$1" "$2" "$3" "$4" | awk -v w="$w" '
        { px[NR - 1] = $1 }
        END {
            back = px[w - 1]
            for (i = 0; i < NR; i++) {
                if (px[i] != back) ink[i % w] = 1
                if (px[i] != "000000") lit[i % w] = 1
            }
            for (x = 0; x < w; x++) if (!lit[x]) ink[x] = 0
            runs = 0
            for (x = 0; x < w; x++) if (ink[x] && !ink[x - 1]) runs++
            print runs
        }'
}

# Places inside the main window, relative to its client area: the menu bar,
# the toolbar strip (480 twips to the tabs' frame). 15 twips to the pixel.
places() {
    read -r cx cy _ height <<<"$(geometry "$win")"
    menubar=$((height - 385))
    list_x=$((cx + 90 / 15))
    list_y=$((cy + menubar + (480 + 405) / 15))
    list_w=$((8565 / 15))
    list_h=$((1170 / 15))
}
open_tab_c() {
    local before
    before=$(crop "$list_x" "$list_y" "$list_w" "$list_h" | md5sum)
    xdotool mousemove $((cx + (180 + 300 * 2 + 150) / 15)) $((cy + menubar + (480 + 60 + 112) / 15)) \
        click 1 mousemove 600 1000
    settled "$list_x" "$list_y" "$list_w" "$list_h" "$before"
}
choose_first_line() {
    local before
    before=$(crop "$list_x" "$list_y" "$list_w" "$list_h" | md5sum)
    xdotool key Down
    settled "$list_x" "$list_y" "$list_w" "$list_h" "$before"
}

# --- A line break in a list line -------------------------------------------
# Each character of CR LF shows as one space, so the book whose comments
# hold two spaces there looks the same: one row for the entry, its telephone
# in its column, in the list and in the edit field once the line is chosen.
book "Call  after 6 pm"
start
places
spaced_open=$(open_tab_c)
spaced_chosen=$(choose_first_line)
stop

book $'Call\r\nafter 6 pm'
start
places
[ "$(open_tab_c)" = "$spaced_open" ] ||
    fail "the list with a line break in a line does not look as with two spaces there"
[ "$(choose_first_line)" = "$spaced_chosen" ] ||
    fail "the chosen line with a line break does not look as with two spaces there"

# --- "()" on the card and in the magnifier -----------------------------------
# Inside the boxed labels of Tel2 and Fax/Beeper (their border and margin
# left out), the two brackets are two runs of ink with background between.
for f in "Tel2 1080" "Fax/Beeper 1440"; do
    read -r name top <<<"$f"
    x=$((cx + (45 + 6030) / 15 + 2))
    y=$((cy + menubar + (480 + 1620 + top) / 15 + 1))
    runs=$(ink_runs "$x" "$y" 60 15)
    [ "$runs" = 2 ] || fail "the card's empty $name shows $runs separate marks, not two brackets"
done

xdotool mousemove $((cx + (45 + 6030 + 1100) / 15)) $((cy + menubar + (480 + 1620 + 1080 + 127) / 15)) \
    mousedown 1
m=""
for _ in $(seq 20); do
    m=$(xdotool search --onlyvisible --name '^Magnify$' 2>/dev/null | head -1 || true)
    [ -n "$m" ] && break
    sleep 0.1
done
if [ -z "$m" ]; then
    fail "no magnifier over the empty Tel2"
else
    # A band of rows inside the boxed label, across the whole window.
    read -r mx my mw _ <<<"$(geometry "$m")"
    runs=0
    for _ in $(seq 20); do
        runs=$(ink_runs "$mx" $((my + 6)) "$mw" 9)
        [ "$runs" = 2 ] && break
        sleep 0.1
    done
    [ "$runs" = 2 ] ||
        fail "the magnifier of the empty Tel2 shows $runs separate marks, not two brackets"
fi
xdotool mouseup 1
stop

finish
