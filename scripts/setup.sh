#!/usr/bin/env bash
# Shared set-up of the start and test commands: installs the Debian packages
# that are missing, then configures and builds into ./build.
#   scripts/setup.sh runtime|test
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-runtime}

packages=(cmake make g++ qt6-base-dev libgl-dev libxcb1-dev libcups2-dev fonts-liberation)
locales=()
if [ "$kind" = test ]; then
    packages+=(xvfb xauth x11-utils x11-xserver-utils imagemagick xclip openbox xdotool clang
               cups printer-driver-cups-pdf poppler-utils python3-vobject desktop-file-utils
               libclang-rt-14-dev libbenchmark-dev libxtst-dev libxdamage-dev locales strace
               radicale vdirsyncer at-spi2-core python3-pyatspi dbus-x11)
    # A session bus for the program under test; stacks of a program that hangs.
    packages+=(dbus gdb)
    # The benchmarks run in a user's locale; the settings are read under a
    # locale whose decimal separator is a comma.
    locales+=(en_US.UTF-8 de_DE.UTF-8)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# `locale -a` writes en_US.UTF-8 as en_US.utf8.
have_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d -- '-')
missing_locales=()
for l in "${locales[@]}"; do
    grep -qx "$(tr 'A-Z' 'a-z' <<<"$l" | tr -d -- '-')" <<<"$have_locales" || missing_locales+=("$l")
done

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_locales[@]} -gt 0 ]; then
    # The locales are made as Debian makes them, listed in /etc/locale.gen,
    # so that a later locale-gen keeps them.
    steps=()
    if [ ${#missing[@]} -gt 0 ]; then
        steps+=("apt-get update && apt-get install -y --no-install-recommends ${missing[*]}")
    fi
    if [ ${#missing_locales[@]} -gt 0 ]; then
        steps+=("printf '%s UTF-8\\n' ${missing_locales[*]} >> /etc/locale.gen && locale-gen --keep-existing")
    fi
    command=$(printf '%s && ' "${steps[@]}")
    command=${command% && }
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: $(echo ${missing[*]} ${missing_locales[*]})"
        export DEBIAN_FRONTEND=noninteractive
        if [ ${#missing[@]} -gt 0 ]; then
            apt-get update -qq
            apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
        fi
        if [ ${#missing_locales[@]} -gt 0 ]; then
            printf '%s UTF-8\n' "${missing_locales[@]}" >>/etc/locale.gen
            locale-gen --keep-existing >/dev/null
        fi
    else
        echo "Missing: $(echo ${missing[*]} ${missing_locales[*]}). Install them as root with:" >&2
        echo "  $command" >&2
        exit 1
    fi
fi

# A build directory that an earlier run as another user (root) left cannot
# be written: say so, rather than with CMake's error.
build_dirs=("$here/build")
[ "$kind" = test ] && build_dirs+=("$here/build-clang")
for dir in "${build_dirs[@]}"; do
    [ -e "$dir" ] || continue
    # (Links are left out: one that leads nowhere counts as unwritable.)
    stranger=$(find "$dir" ! -type l ! -writable -print -quit 2>/dev/null || true)
    if [ -n "$stranger" ]; then
        owner=$(stat -c %U "$stranger")
        echo "$dir holds files of $owner (from a run as $owner) that you cannot write: remove it as $owner (rm -rf $dir), then run again." >&2
        exit 1
    fi
done

jobs=$(nproc 2>/dev/null || echo 2)
# The test build also builds the benchmarks, to check that they still build;
# the tests do not run them (bench/run.sh and bench/startup.sh do). The start
# builds only the program and the printing module it loads.
options=()
targets=()
if [ "$kind" = test ]; then
    options+=(-DQUINTABELL_BUILD_BENCHMARKS=ON)
else
    targets+=(--target quintabell quintabell-printer)
fi
# CMake's report is shown only when the configuring fails, and then whole.
if ! configure_log=$(cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${options[@]}" 2>&1); then
    printf '%s\n' "$configure_log" >&2
    echo "Configuring the build in $here/build failed (CMake's report above)." >&2
    exit 1
fi
cmake --build "$here/build" -j "$jobs" "${targets[@]}"
