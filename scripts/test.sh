#!/usr/bin/env bash
# Builds Quintabell with its tests and runs the whole suite.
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
