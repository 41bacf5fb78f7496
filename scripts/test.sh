#!/usr/bin/env bash
# Builds Quintabell with its tests and runs the whole suite twice: built by
# g++, and built by clang++ with AddressSanitizer and UndefinedBehaviorSanitizer.
# The clang++ build holds the fuzz targets as well: their seed corpora are
# replayed, then each target is fuzzed for a minute.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" test
jobs=$(nproc 2>/dev/null || echo 2)
cd "$here/build"
ctest --output-on-failure -j "$jobs" --timeout 300

# The program must build and pass with clang++ as well as with g++; that
# build runs the suite under the sanitizers. Every process a test starts
# writes what the sanitizers find to build-clang/sanitizer-reports/, so a
# report fails the run even where a test script does not look at its
# program's exit code.
if ! configure_log=$(cmake -S "$here" -B "$here/build-clang" -DCMAKE_CXX_COMPILER=clang++ \
    -DQUINTABELL_SANITIZE=ON -DQUINTABELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1); then
    printf '%s\n' "$configure_log" >&2
    echo "Configuring the build in $here/build-clang failed (CMake's report above)." >&2
    exit 1
fi
cmake --build "$here/build-clang" -j "$jobs"
cd "$here/build-clang"
status=0
ctest --output-on-failure -j "$jobs" --timeout 300 || status=$?
if [ -n "$(ls -A sanitizer-reports 2>/dev/null)" ]; then
    echo "The sanitizers reported faults:"
    for report in sanitizer-reports/*; do
        echo "--- $report"
        cat "$report"
    done
    status=1
fi
[ $status -eq 0 ] || exit $status

# Fuzzing: the seed corpora replayed, then the three targets side by side for
# 60 seconds.
bash "$here/fuzz/run.sh" "$here/build-clang" 60
