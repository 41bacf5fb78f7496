#!/usr/bin/env bash
# Measures the store and what a user does in the main window, on the
# benchmarks' 3060-entry phone book, in the C locale and in en_US.UTF-8:
# each action the first time in a fresh process (RUNS processes each) and
# again in one process (30 repetitions). Prints the medians and maxima in ms.
#   bench/run.sh [BUILD_DIR [RUNS]]
# BUILD_DIR (default build-bench) is configured and built with the
# benchmarks when it has none yet.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
runs=${2:-21}
bin=$build/bench

if [ ! -x "$bin/bench_firsttime" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUINTABELL_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median and the largest of the numbers on stdin.
median_max() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "- -"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.1f %.1f\n", m, v[NR] }'
}

locales=(C en_US.UTF-8)
actions=$("$bin/bench_firsttime" --benchmark_list_tests | sed -n 's|^first/\([^/]*\)/.*|\1|p')

for loc in "${locales[@]}"; do
    echo "== $loc: the store" >&2
    LC_ALL=$loc LANG=$loc "$bin/bench_storage" --benchmark_repetitions=10 \
        --benchmark_report_aggregates_only=true 2>/dev/null |
        grep -E '_median|Benchmark|^-' >&2

    echo "== $loc: each action again, in one process" >&2
    LC_ALL=$loc LANG=$loc "$bin/bench_window" --benchmark_format=csv 2>"$work/err.txt" |
        sed -n -E 's#^"([^/]*)/[^"]*manual_time_(median|max)",[^,]*,([^,]*),.*#\1 \2 \3#p' \
            >"$work/again.$loc"

    echo "== $loc: each action the first time in a process, $runs processes each" >&2
    for a in $actions; do
        for _ in $(seq "$runs"); do
            LC_ALL=$loc LANG=$loc "$bin/bench_firsttime" --benchmark_filter="^first/$a/" \
                --benchmark_format=csv 2>>"$work/err.txt" |
                sed -n 's|^"first/[^"]*",[^,]*,\([^,]*\),.*|\1|p'
        done | median_max >"$work/first.$loc.$a"
    done
done

if grep -q 'message:' "$work/err.txt"; then
    echo "Unexpected messages during the runs:" >&2
    grep 'message:' "$work/err.txt" | sort -u >&2
fi

printf '\n%-20s' "ms, median / max"
for loc in "${locales[@]}"; do printf ' | %-13s %-13s' "$loc first" "$loc again"; done
printf '\n'
for a in $actions; do
    printf '%-20s' "$a"
    for loc in "${locales[@]}"; do
        read -r fm fx <"$work/first.$loc.$a"
        am=$(awk -v a="$a" '$1 == a && $2 == "median" { printf "%.1f", $3 }' "$work/again.$loc")
        ax=$(awk -v a="$a" '$1 == a && $2 == "max" { printf "%.1f", $3 }' "$work/again.$loc")
        printf ' | %-13s %-13s' "$fm / $fx" "${am:--} / ${ax:--}"
    done
    printf '\n'
done
