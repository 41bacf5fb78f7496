# Shared by the scripts that drive the program as a process with real input
# (sourced, not run). The script sets `work` (a directory holding a copy of
# the program as $work/quintabell) before calling these; `start` sets `app`
# (the process) and `win` (its main window).
#
# Every wait polls for the state it expects and gives up after a limit. The
# limits are for a slow machine that is busy (the suite on every core beside
# another build, the sanitizer build): long enough never to fail a program
# that is only slow, and short enough that a program that hangs is reported,
# with what it is doing, well before ctest's timeout.
window_limit=45 # from the start to the main window on the screen
end_limit=30    # from the main window's close to the program's end
step_limit=15   # a window opening or closing, a state changing, input taking effect

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Ends the script with the count of failures.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failures"
        exit 1
    fi
    echo "all checks passed"
}

# Microseconds since 1970.
now_us() {
    echo "${EPOCHREALTIME/./}"
}

# Runs COMMAND until it succeeds, for LIMIT seconds at most; returns 0 when
# it did.
#   poll LIMIT COMMAND [ARGUMENTS...]
poll() {
    local limit=$1 deadline
    shift
    deadline=$(($(now_us) + limit * 1000000))
    until "$@"; do
        [ "$(now_us)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Whether COMMAND keeps succeeding for LIMIT seconds: polls it, and returns
# 1 at the first time it fails. For what must not happen after an action.
#   holds LIMIT COMMAND [ARGUMENTS...]
holds() {
    local limit=$1 deadline
    shift
    deadline=$(($(now_us) + limit * 1000000))
    while [ "$(now_us)" -lt "$deadline" ]; do
        "$@" || return 1
        sleep 0.05
    done
}

# Runs COMMAND until what it prints is WANT, for LIMIT seconds at most;
# prints what it printed last (the caller compares).
#   await_output WANT LIMIT COMMAND [ARGUMENTS...]
await_output() {
    local want=$1 limit=$2 got deadline
    shift 2
    deadline=$(($(now_us) + limit * 1000000))
    while :; do
        got=$("$@" 2>/dev/null || true)
        [ "$got" = "$want" ] && break
        [ "$(now_us)" -lt "$deadline" ] || break
        sleep 0.05
    done
    echo "$got"
}

# Runs COMMAND until what it prints differs from BEFORE and has settled (the
# same three times in a row), for LIMIT seconds at most; prints what it
# printed last. A state passed through on the way (two changes where one
# was due) does not count: it has not settled.
#   await_change BEFORE LIMIT COMMAND [ARGUMENTS...]
await_change() {
    local before=$1 limit=$2 got last="" same=0 deadline
    shift 2
    deadline=$(($(now_us) + limit * 1000000))
    while :; do
        got=$("$@" 2>/dev/null || true)
        if [ "$got" = "$last" ]; then
            same=$((same + 1))
        else
            same=1
            last=$got
        fi
        [ "$got" != "$before" ] && [ "$same" -ge 3 ] && break
        [ "$(now_us)" -lt "$deadline" ] || break
        sleep 0.05
    done
    echo "$got"
}

# A process and all its descendants, one id a line.
process_tree() {
    local child
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        process_tree "$child"
    done
}

# What a process and its children are doing, for a failure report: each
# thread's state and, through gdb, its stack.
report_process() {
    local p t
    for p in $(process_tree "$1"); do
        echo "--- process $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
        for t in /proc/"$p"/task/*; do
            echo "thread ${t##*/} ($(cat "$t/comm" 2>/dev/null)):" \
                "state $(sed 's/.*) //' "$t/stat" 2>/dev/null | cut -d' ' -f1)," \
                "waiting in $(cat "$t/wchan" 2>/dev/null)"
        done
        if command -v gdb >/dev/null; then
            timeout 60 gdb -nx -batch -iex 'set debuginfod enabled off' -p "$p" \
                -ex 'set pagination off' -ex 'thread apply all bt' </dev/null 2>&1 |
                grep -v -e '^\[New LWP' -e '^warning: ' -e '^Downloading' || true
        else
            echo "(no stacks: gdb is not installed)"
        fi
    done
}

# Reports what the program is doing and ends the script: it did not do what
# it should within the limit. Its window, the active window and every
# thread's stack are shown; then it is killed.
program_stuck() {
    local i where=""
    for ((i = 1; i < ${#FUNCNAME[@]}; i++)); do
        where+=" ${FUNCNAME[i]} (${BASH_SOURCE[i]##*/}:${BASH_LINENO[i - 1]})"
    done
    echo "FAIL: $*"
    echo "in$where"
    echo "the active window is $(xdotool getactivewindow 2>/dev/null || echo none)," \
        "the main window ${win:-(none)} is $(xwininfo -id "${win:-0}" 2>/dev/null |
            sed -n 's/^ *Map State: //p' || true)"
    report_process "$app"
    kill -KILL $(process_tree "$app") 2>/dev/null || true
    app=""
    exit 1
}

# The main window: a message box may be titled "Quintabell" as well, but it
# is a dialog.
main_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Quintabell$' 2>/dev/null); do
        if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL'; then
            echo "$w"
            return
        fi
    done
}

# Sets `win` to the main window once it is on the screen; fails when the
# program has ended.
main_window_shown() {
    win=$(main_window)
    [ -n "$win" ] || ! kill -0 "$app" 2>/dev/null
}

# Waits for the main window of the program just started; sets `win`.
await_main_window() {
    win=""
    poll "$window_limit" main_window_shown || true
    if [ -z "$win" ]; then
        if ! kill -0 "$app" 2>/dev/null; then
            local status=0
            wait "$app" || status=$?
            echo "FAIL: the program ended with status $status before its main window appeared"
            exit 1
        fi
        program_stuck "the main window did not appear within $window_limit s"
    fi
}

# Starts the program on the book in $work and waits for its main window.
start() {
    "$work/quintabell" "$work/" >/dev/null 2>&1 &
    app=$!
    await_main_window
}

program_ended() {
    ! kill -0 "$app" 2>/dev/null
}

# Waits for the program to end; sets `end_status`.
await_end() {
    poll "$end_limit" program_ended ||
        program_stuck "the program did not end within $end_limit s of its main window's close"
    # The program's exit status, for a script that checks it.
    end_status=0
    wait "$app" || end_status=$?
    app=""
}

# Makes a window the active one; fails the script when the window manager
# does not.
activate() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    poll "$step_limit" is_active "$1" ||
        program_stuck "window $1 could not be made active (the active one is" \
            "$(xdotool getactivewindow 2>/dev/null || echo none))"
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null || true)" = "$1" ]
}

# Closes the main window as a user would, and waits for the program to end.
stop() {
    activate "$win"
    xdotool key alt+F4
    await_end
}

# Geometry of a window's client area as "x y width height".
geometry() {
    local info
    info=$(xwininfo -id "$1")
    echo "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")" \
        "$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")" \
        "$(sed -n 's/^ *Width: *//p' <<<"$info")" "$(sed -n 's/^ *Height: *//p' <<<"$info")"
}

# Prints the active window when it is none of those named.
active_other_than() {
    local d
    d=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$d" ] && ! grep -qw -- "$d" <<<"$*" && echo "$d"
}

# The window that becomes active next, other than those named (empty when
# none does within the limit).
next_active() {
    local d deadline
    deadline=$(($(now_us) + step_limit * 1000000))
    while :; do
        d=$(active_other_than "$@" || true)
        [ -n "$d" ] && break
        [ "$(now_us)" -lt "$deadline" ] || break
        sleep 0.05
    done
    echo "$d"
}

# Types TEXT as `xdotool type` does. Each character the keyboard map lacks
# gets a spare key of its own first, and keeps it. Left to xdotool, the
# character is put on a key for its one press and taken off at once; a
# program slow to read the changed map (a busy machine) then reads it once
# the change is undone, and the character is lost.
bound_keysyms=" "
type_text() {
    local code sym spare
    # Each character's code, four bytes a line, high first.
    while read -r code; do
        code=$((16#${code// /}))
        [ "$code" -gt 126 ] || continue
        sym=U$(printf %04X "$code")
        [[ $bound_keysyms == *" $sym "* ]] && continue
        spare=$(xmodmap -pke | awk 'NF == 3 { key = $2 } END { print key }')
        [ -n "$spare" ] || { echo "FAIL: no spare key for $sym"; return 1; }
        xmodmap -e "keycode $spare = $sym" || return 1
        bound_keysyms+="$sym "
    done < <(printf %s "$1" | iconv -f UTF-8 -t UTF-32BE | od -An -v -tx1 -w4)
    xdotool type --delay 20 "$1"
}

# Whether the main window is, or becomes, the active one.
main_active() {
    poll "$step_limit" is_active "$win"
}

# _MOTIF_WM_HINTS of a window: flags, functions, decorations, input, status.
motif_hints() {
    xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p'
}

# WM_STATE of a window: Normal, Iconic or Withdrawn.
wm_state() {
    xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'
}

# A record of the phone book, for a book written by a script: up to 13
# texts (the missing ones empty), each its length in two bytes, low first,
# then the text.
field() {
    printf "\\x$(printf %02x $((${#1} % 256)))\\x$(printf %02x $((${#1} / 256)))%s" "$1"
}
record() {
    local _i
    for _i in $(seq 13); do
        field "${1:-}"
        shift || true
    done
}
