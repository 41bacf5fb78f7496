#!/usr/bin/env bash
# Replays the seed corpora through the fuzz targets, then fuzzes every target
# for SECONDS (all at once, one process each). New inputs collect in
# BUILD/fuzz-corpus/<target>/, and are used again by the next run; an input
# that makes a target fail is saved in BUILD/fuzz-crashes/. Fails when any
# target fails.
#   fuzz/run.sh BUILD SECONDS [TARGET...]     targets: datafile settingsread settingswrite
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(datafile settingsread settingswrite)

dict() {
    case $1 in settings*) echo "-dict=$here/settings.dict" ;; esac
}

mkdir -p "$build/fuzz-crashes" "$build/fuzz-logs"
status=0
for t in "${targets[@]}"; do
    exe=$build/fuzz/fuzz_$t
    [ -x "$exe" ] || { echo "fuzz/run.sh: $exe is not built" >&2; exit 1; }
    echo "== $t: replaying $(find "$here/corpus/$t" -type f | wc -l) seed inputs"
    if ! "$exe" -artifact_prefix="$build/fuzz-crashes/$t-" "$here/corpus/$t"/* \
        >"$build/fuzz-logs/$t-replay.log" 2>&1; then
        tail -40 "$build/fuzz-logs/$t-replay.log"
        status=1
    fi
done
[ $status -eq 0 ] || exit $status
[ "$seconds" -gt 0 ] || exit 0

# While fuzzing, AddressSanitizer keeps no stack of where each block was
# allocated or freed: Qt is built without frame pointers, so the fast unwinder
# finds a different stack through it almost every time, and the table it keeps
# them in grows by about a megabyte a second (fuzz_datafile) until the run
# hits libFuzzer's 2 GB limit within the hour. A saved failing input replayed
# by hand shows them.
# Settings given in ASAN_OPTIONS come after this one and win.
export ASAN_OPTIONS="malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/fuzz-corpus/$t"
    # $(dict) is empty or one word.
    # shellcheck disable=SC2046
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 $(dict "$t") \
        -artifact_prefix="$build/fuzz-crashes/$t-" \
        "$build/fuzz-corpus/$t" "$here/corpus/$t" >"$build/fuzz-logs/$t.log" 2>&1 &
    pids+=($!)
done
echo "== fuzzing ${targets[*]} for $seconds s each"
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    log=$build/fuzz-logs/$t.log
    if wait "${pids[$i]}"; then
        # The last status line: runs, coverage (edges), features, corpus.
        echo "$t: $(grep -E '^#[0-9]+' "$log" | tail -1)"
        grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" | sed "s/^/$t: /"
    else
        echo "$t FAILED:"
        tail -60 "$log"
        status=1
    fi
done
exit $status
