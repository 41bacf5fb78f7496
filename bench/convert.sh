#!/usr/bin/env bash
# quintabell-convert against `abook --convert` (Debian's abook, another
# address book, as the yardstick) on the benchmarks' 3060-entry phone book:
# import and export, vCard and CSV, each program run RUNS times in turn in
# one loop. Prints the median wall times in ms and our time over abook's.
#   bench/convert.sh [BUILD_DIR [RUNS]]
# BUILD_DIR (default build-bench) is configured and built with the
# benchmarks when it has none yet. abook is installed when missing and this
# runs as root with apt-get; otherwise the script says how to install it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
runs=${2:-21}
if [ "$runs" -lt 11 ]; then
    echo "convert.sh: at least 11 runs make a median worth reading" >&2
    exit 2
fi

if ! command -v abook >/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y abook >/dev/null
    else
        echo "convert.sh: abook is needed as the yardstick: sudo apt-get install abook" >&2
        exit 1
    fi
fi
if [ ! -x "$build/bench/makebook" ] || [ ! -x "$build/src/quintabell-convert" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUINTABELL_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
        --target makebook quintabell-convert >/dev/null
fi
convert=$build/src/quintabell-convert

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# abook reads its settings from the home folder: give it one of its own.
export HOME=$work/home
mkdir -p "$HOME" "$work/book" "$work/new"
"$build/bench/makebook" "$work/book/"
"$convert" export "$work/book.vcf" --data "$work/book/" >/dev/null
"$convert" export "$work/book.csv" --data "$work/book/" >/dev/null
abook --convert --informat vcard --infile "$work/book.vcf" --outformat abook \
    --outfile "$work/book.abook"

# Milliseconds that the command takes, as a float.
ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "convert.sh: failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", (e - s) / 1000000 }'
}
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        printf "%.1f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ours_import() { rm -f "$work/new/quintabl.dat"; "$convert" import "$1" --data "$work/new/"; }
abook_import() {
    rm -f "$work/out.abook"
    abook --convert --informat "$2" --infile "$1" --outformat abook --outfile "$work/out.abook"
}
ours_export() { "$convert" export "$work/out.$1" --data "$work/book/"; }
abook_export() {
    rm -f "$work/out-abook.$1"
    abook --convert --informat abook --infile "$work/book.abook" --outformat "$2" \
        --outfile "$work/out-abook.$1"
}

printf '%-14s %10s %10s %7s\n' "3060 contacts" "ours ms" "abook ms" "ratio"
# How much of it is starting the process: each program's help text.
: >"$work/ours" && : >"$work/abook"
for _ in $(seq "$runs"); do
    ms "$convert" --help >>"$work/ours"
    ms abook --help >>"$work/abook"
done
o=$(median <"$work/ours")
a=$(median <"$work/abook")
printf '%-14s %10s %10s %7s\n' "start only" "$o" "$a" "$(awk -v o="$o" -v a="$a" 'BEGIN { printf "%.2f", o / a }')"
for case in "import vcard" "import csv" "export vcard" "export csv"; do
    set -- $case
    what=$1 format=$2
    ext=$([ "$format" = vcard ] && echo vcf || echo csv)
    : >"$work/ours" && : >"$work/abook"
    for _ in $(seq "$runs"); do
        if [ "$what" = import ]; then
            ms ours_import "$work/book.$ext" >>"$work/ours"
            ms abook_import "$work/book.$ext" "$format" >>"$work/abook"
        else
            ms ours_export "$ext" >>"$work/ours"
            ms abook_export "$ext" "$format" >>"$work/abook"
        fi
    done
    o=$(median <"$work/ours")
    a=$(median <"$work/abook")
    printf '%-14s %10s %10s %7s\n' "$what $format" "$o" "$a" "$(awk -v o="$o" -v a="$a" 'BEGIN { printf "%.2f", o / a }')"
done
