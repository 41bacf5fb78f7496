#!/usr/bin/env bash
# Two copies of the program from two program folders on one data prefix, as a
# user runs them under a real window manager: copy A deletes an entry, then
# copy B picks the line of that entry, still listed from B's old index. B must
# say once that the book was read again, and show the book as it now is:
# never the next entry's card under the deleted one's line.
# Run it through on_openbox.sh on a 1280 x 1024 screen:
#   on_openbox.sh twocopies_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
base=$(mktemp -d)
a=""
b=""
trap '[ -n "$a" ] && kill "$a" 2>/dev/null || true; [ -n "$b" ] && kill "$b" 2>/dev/null || true; rm -rf "$base"' EXIT
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

mkdir -p "$base/a" "$base/b" "$base/data"
cp "$exe" "$base/a/quintabell"
cp "$exe" "$base/b/quintabell"
# Each copy's own settings, with its window at a place of its own.
settings() { # top left, in twips
    printf '[qbsettings]\r\nmainx=%s\r\nmainy=%s\r\ntoolbar=-1\r\nsortkey=0\r\nquinttips=0\r\n' "$1" "$2"
    printf '[findsettings]\r\nop0=1\r\nop1=1\r\n'
}
settings 300 150 >"$base/a/quintabl.ini"
settings 7000 9500 >"$base/b/quintabl.ini"

{
    record Adams Bob "" "" "" "" "" "" "()" "()" "()"
    record Lee Ann Q "12 Main Street" "" Boston MA 02101 "(617)555-0101" "()" "()" \
        ann@example.com "Likes tea"
    record Long Carl "" "9 Lake Shore" "" Chicago IL 60601 "(312)555-0000" "()" "()" \
        carl@example.com
} >"$base/data/quintabl.dat"
book_size=$(stat -c %s "$base/data/quintabl.dat")

windows() {
    xdotool search --onlyvisible --name '^Quintabell$' 2>/dev/null | sort || true
}
# The first window named Quintabell that is not among those given (5 s at most).
new_window() {
    local w=""
    for _ in $(seq 50); do
        w=$(comm -13 <(echo "$1") <(windows) | head -1)
        [ -n "$w" ] && break
        sleep 0.1
    done
    echo "$w"
}
# Clicks letter tab L of the main window $1.
tab_l() {
    local cx cy height
    xdotool windowactivate --sync "$1"
    read -r cx cy _ height <<<"$(geometry "$1")"
    xdotool mousemove $((cx + (180 + 300 * 11 + 150) / 15)) \
        $((cy + height - 385 + (480 + 60 + 112) / 15)) click 1
}

before=$(windows)
"$base/a/quintabell" "$base/data/" >/dev/null 2>&1 &
a=$!
win_a=$(new_window "$before")
[ -n "$win_a" ] || { echo "copy A's window did not appear"; exit 1; }
before=$(windows)
"$base/b/quintabell" "$base/data/" >/dev/null 2>&1 &
b=$!
win_b=$(new_window "$before")
[ -n "$win_b" ] || { echo "copy B's window did not appear"; exit 1; }

# B lists tab L (Lee, Long) from its index; A shows Lee and deletes it.
tab_l "$win_b"
tab_l "$win_a"
xdotool key Down
question_box() {
    xdotool search --onlyvisible --name '^Delete Entry$' 2>/dev/null | head -1 || true
}
question=""
for _ in $(seq 10); do
    xdotool windowactivate --sync "$win_a" key alt+f d
    for _ in $(seq 10); do
        question=$(question_box)
        [ -n "$question" ] && break
        sleep 0.1
    done
    [ -n "$question" ] && break
    xdotool key Escape # Delete still greyed: the card was not up yet
done
[ -n "$question" ] || { echo "copy A did not ask to delete"; exit 1; }
xdotool windowactivate --sync "$question" key y
for _ in $(seq 50); do
    [ "$(stat -c %s "$base/data/quintabl.dat")" != "$book_size" ] && break
    sleep 0.1
done
[ "$(stat -c %s "$base/data/quintabl.dat")" != "$book_size" ] || fail "copy A did not delete"

# B picks the first line, Lee's in its old index.
before=$(windows)
xdotool windowactivate --sync "$win_b" key Down
message=$(new_window "$before")
if [ -z "$message" ]; then
    fail "copy B said nothing of the change (its card: the entry at Lee's old place)"
else
    xdotool windowactivate --sync "$message" key Return
    for _ in $(seq 50); do
        [ -z "$(comm -13 <(echo "$before") <(windows))" ] && break
        sleep 0.1
    done
    [ -z "$(comm -13 <(echo "$before") <(windows))" ] || fail "copy B said it more than once"
fi

# The list was read again: its one line is Long's, and the card shows Long,
# as copied by Edit > Copy... (the letterhead) and read back from the clipboard.
xdotool windowactivate --sync "$win_b" key Down
copy_dialog() {
    xdotool search --onlyvisible --name '^Copy$' 2>/dev/null | head -1 || true
}
copy=""
for _ in $(seq 10); do
    xdotool windowactivate --sync "$win_b" key alt+e c
    for _ in $(seq 10); do
        copy=$(copy_dialog)
        [ -n "$copy" ] && break
        sleep 0.1
    done
    [ -n "$copy" ] && break
    xdotool key Escape # Copy... still greyed: the card was not up yet
done
[ -n "$copy" ] || { fail "copy B's Copy dialog did not open"; finish; }
xdotool windowactivate --sync "$copy" key Return
text=""
for _ in $(seq 30); do
    text=$(xclip -o -selection clipboard 2>/dev/null | tr -d "\r" || true)
    [ -n "$text" ] && break
    sleep 0.1
done
grep -q "^Carl  *Long$" <<<"$text" || fail "copy B's card is not Long's: clipboard \"$text\""
grep -q "Lee" <<<"$text" && fail "copy B copied the deleted entry: \"$text\""
grep -q "Adams" <<<"$text" && fail "copy B copied another entry: \"$text\""

kill "$a" "$b" 2>/dev/null || true
wait "$a" "$b" 2>/dev/null || true
a=""
b=""
finish
