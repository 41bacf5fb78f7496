#!/usr/bin/env bash
# What the user waits for, measured from outside on a virtual X server with a
# window manager (Xvfb and openbox): real input through XTest, the screen's
# changes through DAMAGE, until it is quiet for 300 ms. The program on the
# full book against a bare Qt window and bare dialogs of the same sizes, in
# the C locale and in en_US.UTF-8 (bench/latency.py says what is measured).
#   bench/latency.sh [BUILD_DIR [RUNS [PAIRS]]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-bench}
runs=${2:-20}
pairs=${3:-30}
if [ ! -x "$build/bench/xlatency" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUINTABELL_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target xlatency barewindow \
        makebook quintabell quintabell-printer >/dev/null
fi
if [ -z "${QUINTABELL_LATENCY_DISPLAY:-}" ]; then
    QUINTABELL_LATENCY_DISPLAY=1 exec bash "$here/tests/support/on_openbox.sh" \
        bash "${BASH_SOURCE[0]}" "$build" "$runs" "$pairs"
fi
for loc in C en_US.UTF-8; do
    python3 "$here/bench/latency.py" "$build" "$runs" "$loc" "$pairs"
done
