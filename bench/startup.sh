#!/usr/bin/env bash
# The program's start against a bare Qt Widgets window built from the same
# tree (bench/barewindow.cpp: a main window of the same size with a menu
# bar), on a virtual X server with a window manager (Xvfb and openbox), in
# the C locale and in en_US.UTF-8. The two run alternately, PAIRS pairs each:
# - the time from starting the process until its window is shown and it is
#   first idle (the moment it writes on stderr with
#   QUINTABELL_QUIT_WHEN_IDLE=1), the time until it has ended at that moment,
#   and the peak memory of that run (/usr/bin/time -v);
# - the peak memory of a run that opens every tab, one click each, and is
#   then closed by the window manager.
# Prints the medians and the program's ratio to the bare window.
#   bench/startup.sh [BUILD_DIR [PAIRS]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
pairs=${2:-20}

if [ ! -x "$build/bench/barewindow" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUINTABELL_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
if [ -z "${QUINTABELL_STARTUP_DISPLAY:-}" ]; then
    QUINTABELL_STARTUP_DISPLAY=1 exec bash "$here/tests/support/on_openbox.sh" \
        bash "${BASH_SOURCE[0]}" "$build" "$pairs"
fi

work=$(mktemp -d)
app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/program" "$work/bare" "$work/book"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
cp "$build/src/quintabell" "$work/program/"
# The printing module, where the build has one; the start does not load it.
cp "$build"/src/quintabell-printer.so "$work/program/" 2>/dev/null || true
cp "$build/bench/barewindow" "$work/bare/"
"$build/bench/makebook" "$work/book/"
program=("$work/program/quintabell" "$work/book/")
bare=("$work/bare/barewindow")

# Runs a command under /usr/bin/time; prints its wall time in microseconds,
# its peak memory in KiB and the microseconds until it said it was idle ("-"
# when it did not say so).
measure() {
    local t0 t1 idle
    t0=${EPOCHREALTIME/[.,]/}
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/run-err.txt"
    t1=${EPOCHREALTIME/[.,]/}
    idle=$(awk '/^idle at [0-9]+$/ { print $3 }' "$work/run-err.txt")
    grep -v '^idle at [0-9]*$' "$work/run-err.txt" >>"$work/err.txt" || true
    echo "$((t1 - t0)) $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")" \
        "$([ -n "$idle" ] && echo $((idle - t0)) || echo -)"
}

# The window of the last started process, once it is shown.
window_of() {
    local title=$1 w=""
    for _ in $(seq 200); do
        w=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && break
        sleep 0.05
    done
    echo "$w"
}

# Clicks where the 28 tabs are, one after another, then closes the window.
click_tabs_and_close() {
    local title=$1 w height menubar y
    w=$(window_of "$title")
    [ -n "$w" ] || { echo "the window $title did not appear" >&2; return 1; }
    sleep 0.3
    height=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
    menubar=$((height - 385)) # the client area below the menu bar is 385 pixels high
    y=$((menubar + 43))       # the tabs' middle: 540 twips down, 7 pixels into them
    for i in $(seq 0 27); do
        xdotool mousemove --window "$w" $((22 + 20 * i)) "$y" click 1
        sleep 0.05
    done
    sleep 0.3
    xdotool windowactivate --sync "$w" key alt+F4
}

# Measures the program or the bare window once opening every tab.
measure_tabs() {
    local title=$1
    shift
    measure "$@" &
    local pid=$!
    click_tabs_and_close "$title" || true
    wait "$pid"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END {
        print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "locale | to idle: program ms | bare ms | ratio | to the end: program ms | bare ms | ratio | peak: program MiB | bare MiB | difference MiB | after every tab: program MiB | bare MiB | difference MiB"
for loc in C en_US.UTF-8; do
    export LC_ALL=$loc LANG=$loc
    # The program writes its settings file on its first start, and the
    # first runs load every library from disk: warm up first.
    for _ in 1 2 3; do
        QUINTABELL_QUIT_WHEN_IDLE=1 measure "${program[@]}" >/dev/null
        QUINTABELL_QUIT_WHEN_IDLE=1 measure "${bare[@]}" >/dev/null
    done
    : >"$work/program.$loc"
    : >"$work/bare.$loc"
    : >"$work/program-tabs.$loc"
    : >"$work/bare-tabs.$loc"
    for i in $(seq "$pairs"); do
        # Alternately the first of the pair, so neither gains from going first.
        if [ $((i % 2)) -eq 1 ]; then
            QUINTABELL_QUIT_WHEN_IDLE=1 measure "${program[@]}" >>"$work/program.$loc"
            QUINTABELL_QUIT_WHEN_IDLE=1 measure "${bare[@]}" >>"$work/bare.$loc"
        else
            QUINTABELL_QUIT_WHEN_IDLE=1 measure "${bare[@]}" >>"$work/bare.$loc"
            QUINTABELL_QUIT_WHEN_IDLE=1 measure "${program[@]}" >>"$work/program.$loc"
        fi
    done
    for i in $(seq "$pairs"); do
        if [ $((i % 2)) -eq 1 ]; then
            measure_tabs Quintabell "${program[@]}" >>"$work/program-tabs.$loc"
            measure_tabs "Bare window" "${bare[@]}" >>"$work/bare-tabs.$loc"
        else
            measure_tabs "Bare window" "${bare[@]}" >>"$work/bare-tabs.$loc"
            measure_tabs Quintabell "${program[@]}" >>"$work/program-tabs.$loc"
        fi
    done
    if grep -q ' -$' "$work/program.$loc" "$work/bare.$loc"; then
        echo "a run in $loc ended without saying it was idle" >&2
        exit 1
    fi
    pi=$(awk '{ print $3 }' "$work/program.$loc" | median)
    bi=$(awk '{ print $3 }' "$work/bare.$loc" | median)
    pt=$(awk '{ print $1 }' "$work/program.$loc" | median)
    bt=$(awk '{ print $1 }' "$work/bare.$loc" | median)
    pm=$(awk '{ print $2 }' "$work/program.$loc" | median)
    bm=$(awk '{ print $2 }' "$work/bare.$loc" | median)
    ptm=$(awk '{ print $2 }' "$work/program-tabs.$loc" | median)
    btm=$(awk '{ print $2 }' "$work/bare-tabs.$loc" | median)
    awk -v loc="$loc" -v pi="$pi" -v bi="$bi" -v pt="$pt" -v bt="$bt" -v pm="$pm" -v bm="$bm" \
        -v ptm="$ptm" -v btm="$btm" \
        'BEGIN { printf "%s | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f | %.1f | %.1f | %+.1f | %.1f | %.1f | %+.1f\n",
                 loc, pi / 1000, bi / 1000, pi / bi, pt / 1000, bt / 1000, pt / bt,
                 pm / 1024, bm / 1024, (pm - bm) / 1024, ptm / 1024, btm / 1024, (ptm - btm) / 1024 }'
done
if [ -s "$work/err.txt" ]; then
    echo "What the runs wrote on stderr:" >&2
    sort "$work/err.txt" | uniq -c | sort -rn | head -20 >&2
fi
