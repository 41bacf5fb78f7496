#!/usr/bin/env bash
# Builds Quintabell and starts it. Any arguments are passed on: they name the
# data directory prefix (for example "/home/me/phonebook/").
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" runtime
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "quintabell: no display found (DISPLAY is not set); run it on a desktop, or under a virtual X server: xvfb-run -a bash scripts/start.sh (xvfb-run comes with the package xvfb)" >&2
    exit 1
fi
exec "$here/build/src/quintabell" "$@"
