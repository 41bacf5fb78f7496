#!/usr/bin/env bash
# Shared set-up of the start and test commands: installs the Debian packages
# that are missing, then configures and builds into ./build.
#   scripts/setup.sh runtime|test
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-runtime}

packages=(cmake make g++ qt6-base-dev libgl-dev libxcb1-dev libcups2-dev fonts-liberation)
if [ "$kind" = test ]; then
    packages+=(xvfb xauth x11-utils imagemagick xclip openbox xdotool clang
               cups printer-driver-cups-pdf poppler-utils python3-vobject desktop-file-utils
               libclang-rt-14-dev libbenchmark-dev libxtst-dev libxdamage-dev locales strace
               radicale vdirsyncer at-spi2-core python3-pyatspi dbus dbus-x11)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

# The benchmarks run in the C locale and in a user's locale, en_US.UTF-8.
if [ "$kind" = test ] && ! locale -a 2>/dev/null | grep -qix 'en_US\.utf-\?8'; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Generating the locale en_US.UTF-8"
        localedef -i en_US -c -f UTF-8 -A /usr/share/locale/locale.alias en_US.UTF-8
    else
        echo "The locale en_US.UTF-8 is missing. Generate it with:" >&2
        echo "  sudo localedef -i en_US -c -f UTF-8 en_US.UTF-8" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
# The test build also builds the benchmarks, to check that they still build;
# the tests do not run them (bench/run.sh and bench/startup.sh do).
options=()
[ "$kind" = test ] && options+=(-DQUINTABELL_BUILD_BENCHMARKS=ON)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$here/build" -j "$jobs"
