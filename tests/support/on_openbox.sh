#!/usr/bin/env bash
# Runs a command on a virtual X server of its own with a real window manager
# (openbox), so that windows get frames, placement and activation as on a
# desktop, and with a D-Bus session bus of its own, where the program finds
# the desktop's services (the accessibility bus) as it would in a session.
# The command sees DISPLAY and DBUS_SESSION_BUS_ADDRESS set and
# QT_QPA_PLATFORM=xcb. When it ends, every process started here is ended,
# also those that left their parent. --no-wm leaves out the window manager.
#   on_openbox.sh [--size WxH] [--no-wm] COMMAND [ARGUMENTS...]
set -euo pipefail
size=1280x1024
with_wm=1
while :; do
    case "${1:-}" in
    --size)
        size=$2
        shift 2
        ;;
    --no-wm)
        with_wm=0
        shift
        ;;
    *) break ;;
    esac
done
work=$(mktemp -d)
xvfb=""
wm=""
bus=""

# Every process started from here on carries this mark in its environment,
# so the clean-up finds them all: a daemon that left its parent, a child
# the program forked.
export QB_TEST_SESSION="$$.${work##*/}"
marked() {
    local f p
    for f in $(grep -lsxz "QB_TEST_SESSION=$QB_TEST_SESSION" /proc/[0-9]*/environ); do
        p=${f#/proc/}
        p=${p%/environ}
        [ "$p" != $$ ] && [ "$p" != "$BASHPID" ] && [ -e "/proc/$p" ] && echo "$p"
    done
    return 0
}
# The processes started here that are still running, once for each signal
# until none is left.
end_started() {
    local pids signal _
    for signal in TERM KILL; do
        pids=$(marked)
        [ -n "$pids" ] || return 0
        kill -s "$signal" $pids 2>/dev/null || true
        for _ in $(seq 100); do
            [ -n "$(marked)" ] || return 0
            sleep 0.05
        done
    done
}
cleanup() {
    # The command's status is the script's: nothing here may change it.
    local status=$? p left=""
    set +e
    # What the command left running, but for the services of its session
    # bus, which end with the bus.
    for p in $(marked); do
        [ "$p" = "$xvfb" ] || [ "$p" = "$wm" ] || [ "$p" = "$bus" ] && continue
        [ "$(cut -d' ' -f4 "/proc/$p/stat" 2>/dev/null)" = "$bus" ] && continue
        left+=" $p ($(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-80))"
    done
    [ -z "$left" ] || echo "on_openbox.sh: ended what was left running:$left"
    end_started
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# A loaded machine (a test run on every core) can take many seconds for
# each of these to come up: each wait polls, for 30 s at most.
await_file() {
    for _ in $(seq 600); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# The X server is ready once a client can talk to it. One that ends first
# (seen when many start at once on a loaded machine) is started again; what
# it said is shown if it never comes up. It does not reset when its last
# client leaves (-noreset): a reset closes the connection of any client that
# comes meanwhile (the check after a check, the window manager), and on a
# busy machine a reset takes long enough to be met often.
x_ready() {
    xprop -root >/dev/null 2>&1
}
for _ in 1 2 3; do
    rm -f "$work/display"
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    exec 3>&-
    if await_file "$work/display"; then
        export DISPLAY=":$(cat "$work/display")"
        for _ in $(seq 600); do
            x_ready && break
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.05
        done
        x_ready && break
    fi
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
done
[ -n "$xvfb" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }

# A session bus of its own: without one, libdbus would start one through
# dbus-launch, forked from the program's threads, and leave it running.
# The address of the user's own accessibility bus is not passed on.
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_PID
exec 3>"$work/bus"
dbus-daemon --session --nofork --nopidfile --nosyslog --print-address=3 >/dev/null 2>&1 &
bus=$!
exec 3>&-
await_file "$work/bus" || { echo "the session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

# A configuration of its own, so that a user's openbox settings don't matter:
# the system's, but without the popup that names the desktop for a moment
# after a switch (the switches below would leave it over the windows).
mkdir -p "$work/config/openbox"
if [ -r /etc/xdg/openbox/rc.xml ]; then
    sed 's|<popupTime>[0-9]*</popupTime>|<popupTime>0</popupTime>|' /etc/xdg/openbox/rc.xml \
        >"$work/config/openbox/rc.xml"
fi
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
# The window manager is ready once it has announced itself on the root
# window. One that ends before that (seen on a loaded machine) is started
# again; what it said is shown if it never comes up.
announced() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
if [ "$with_wm" = 1 ]; then
    for _ in 1 2 3; do
        HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
        wm=$!
        for _ in $(seq 600); do
            announced && break
            kill -0 "$wm" 2>/dev/null || break
            sleep 0.05
        done
        announced && break
        kill -0 "$wm" 2>/dev/null && break # still busy: not a second one beside it
        wm=""
    done
    announced || { echo "openbox did not start:"; cat "$work/openbox.log"; exit 1; }

    # The first key that comes from xdotool changes the server's keyboard
    # map (to that of its virtual keyboard), and openbox then sets up its
    # key bindings afresh. A key that comes in the meantime passes openbox by
    # and goes to the active window: an Alt+F4 that closes nothing. Two keys
    # of openbox's own, each seen to take effect, get that behind us.
    desktop() {
        xprop -root _NET_CURRENT_DESKTOP 2>/dev/null | sed -n 's/.* = //p'
    }
    switch_desktop() { # key, the desktop it leads to
        local _try _
        for _try in 1 2 3 4 5; do
            xdotool key "$1"
            for _ in $(seq 40); do
                [ "$(desktop)" = "$2" ] && return 0
                sleep 0.05
            done
        done
        return 1
    }
    switch_desktop ctrl+alt+Right 1 && switch_desktop ctrl+alt+Left 0 ||
        { echo "openbox does not take its keys (desktop $(desktop))"; exit 1; }
fi

export QT_QPA_PLATFORM=xcb
"$@"
