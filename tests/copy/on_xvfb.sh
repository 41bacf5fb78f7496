#!/usr/bin/env bash
# Runs a test program on a virtual X server of its own, with Qt on xcb, so
# that other X clients (xclip) can talk to it; without a window manager, with
# a session bus of its own.
#   on_xvfb.sh EXECUTABLE [ARGUMENTS...]
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/../support/on_openbox.sh" --no-wm --size 1024x768 "$@"
