#!/usr/bin/env bash
# A data prefix naming a folder where the phone book cannot be kept, as a
# user meets it under a real window manager: the main window comes up (the
# book empty), one message says why, every save says so again and keeps
# the editor open, and the program ends normally having made nothing. Run
# with the locale unset and with a UTF-8 one. Run it through on_openbox.sh:
#   on_openbox.sh badprefix_wm.sh EXECUTABLE
set -euo pipefail
exe=$1
work=$(mktemp -d)
app=""
# The program is ended before its folder goes; the clean-up leaves the
# script's status as it was.
trap 'status=$?; set +e; [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app"; rm -rf "$work"; exit $status' EXIT
cp "$exe" "$work/quintabell"
# shellcheck source=../support/drive_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/drive_program.sh"

# Starts the program on the data prefix $1 with the locale settings that
# follow it, and waits for its main window.
start_on() {
    local prefix=$1
    shift
    env -u LC_ALL -u LANG -u LANGUAGE "$@" "$work/quintabell" "$prefix" >"$work/err" 2>&1 &
    app=$!
    await_main_window
}

# Checks that the message box $1 has the title $2, then answers it with
# Enter. (Its words are checked by the unit tests; a screenshot is left in
# $shots when that is set.)
expect_box() {
    local box=$1 title=$2 name
    if [ -z "$box" ]; then
        fail "$3: no message"
        return
    fi
    name=$(xdotool getwindowname "$box" 2>/dev/null || true)
    [ "$name" = "$title" ] || fail "$3: the message is titled \"$name\", not \"$title\""
    if [ -n "${shots:-}" ]; then
        import -window root "$shots/$(tr -c 'A-Za-z0-9\n' _ <<<"$3").png"
    fi
    xdotool key Return
}

# Files below $work but the program and its settings file.
made() {
    (cd "$work" && find . -mindepth 1 ! -name quintabell ! -name quintabl.ini ! -name err ! -name book | sort)
}

run_case() {
    local label=$1 prefix=$2
    shift 2
    echo "--- $label"
    start_on "$prefix" "$@"
    expect_box "$(next_active "$win")" Quintabell "$label, start-up"
    main_active || fail "$label: a second message at start-up, or the main window is not active"
    holds 1 is_active "$win" || fail "$label: a second message at start-up"

    for n in 1 2; do
        activate "$win"
        xdotool key alt+f n
        local editor ask box
        editor=$(next_active "$win")
        [ -n "$editor" ] || { fail "$label: the editor did not open"; break; }
        xdotool type --delay 20 "Walker$n"
        xdotool key Return
        ask=$(next_active "$win" "$editor")
        [ -n "$ask" ] || { fail "$label: no question after OK"; break; }
        xdotool key y # Add this new entry?
        box=$(next_active "$win" "$editor" "$ask")
        expect_box "$box" "New Entry" "$label, save $n"
        # The editor stays open; its Cancel (Esc is not its key) closes it.
        [ "$(next_active "$win" "$ask" "$box")" = "$editor" ] || fail "$label, save $n: the editor closed"
        xdotool mousemove --window "$editor" 362 280 click 1
        main_active || fail "$label, save $n: the main window did not come back"
    done

    stop
    [ "$end_status" = 0 ] || fail "$label: the program ended with $end_status: $(cat "$work/err")"
    [ -z "$(made)" ] || fail "$label: files were made: $(made)"
}

run_case "missing folder, no locale" "$work/Bücher/"
run_case "missing folder, en_US.UTF-8" "$work/Bücher/" LANG=en_US.UTF-8
printf 'not a folder' >"$work/book"
run_case "a file, not a folder" "$work/book/" LANG=en_US.UTF-8
rm "$work/book"

finish
