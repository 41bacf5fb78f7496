# Shared by the scripts that drive the program as a process with real input
# (sourced, not run). The script sets `work` (a directory holding a copy of
# the program as $work/quintabell) before calling these; `start` sets `app`
# (the process) and `win` (its main window).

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

main_window() {
    xdotool search --onlyvisible --name '^Quintabell$' 2>/dev/null | head -1 || true
}

# Waits for the main window of the program just started; sets `win`.
await_main_window() {
    win=""
    for _ in $(seq 100); do
        win=$(main_window)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "the main window did not appear"; exit 1; }
}

# Starts the program on the book in $work and waits for its main window.
start() {
    "$work/quintabell" "$work/" >/dev/null 2>&1 &
    app=$!
    await_main_window
}

# Waits for the program to end; sets `end_status`.
await_end() {
    for _ in $(seq 100); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app" 2>/dev/null && { echo "the program did not end"; exit 1; }
    # The program's exit status, for a script that checks it.
    end_status=0
    wait "$app" || end_status=$?
    app=""
}

# Closes the main window as a user would, and waits for the program to end.
stop() {
    xdotool windowactivate --sync "$win" key alt+F4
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

# The window that becomes active next, other than those named (5 s at most).
next_active() {
    local d=""
    for _ in $(seq 100); do
        d=$(xdotool getactivewindow 2>/dev/null || true)
        if [ -n "$d" ] && ! grep -qw -- "$d" <<<"$*"; then
            echo "$d"
            return
        fi
        sleep 0.1
    done
}

# _MOTIF_WM_HINTS of a window: flags, functions, decorations, input, status.
motif_hints() {
    xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/.*= //p'
}
