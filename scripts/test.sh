#!/usr/bin/env bash
# Builds Quintabell with its tests and runs the whole suite: with g++, with
# clang++, and with g++ and the sanitizers; then replays the fuzz corpora and
# fuzzes each target for a minute.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" test
jobs=$(nproc 2>/dev/null || echo 2)
cd "$here/build"
ctest --output-on-failure -j "$jobs" --timeout 300

# The program must build and pass with clang++ as well as with g++.
cmake -S "$here" -B "$here/build-clang" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-clang" -j "$jobs"
cd "$here/build-clang"
ctest --output-on-failure -j "$jobs" --timeout 300

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Every process a test starts writes what the sanitizers find to
# build-asan/sanitizer-reports/, so a report fails the run even where a test
# script does not look at its program's exit code.
cmake -S "$here" -B "$here/build-asan" -DQUINTABELL_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
cd "$here/build-asan"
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

# Fuzzing: the seed corpora replayed, then each target for 60 seconds.
cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DQUINTABELL_FUZZ=ON \
    -DQUINTABELL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs" --target fuzzers
bash "$here/fuzz/run.sh" "$here/build-fuzz" 60
