#!/usr/bin/env bash
# Runs a Windows executable under Wine; ctest's emulator of the cross build. Each
# run has a private copy of the template prefix with its own wineserver, and its
# own X display, so tests that run side by side (ctest -j) share no registry, files,
# windows, keyboard focus or screen. QK_SHARED_DISPLAY=1 uses the display already
# set instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
. "$here/display.sh"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/qk-wine-run.XXXXXX")
end_run() {
    WINEPREFIX=$run_dir/prefix wineserver -k 2>/dev/null || true
    if [ -n "${QK_XVFB_PID:-}" ]; then
        kill "$QK_XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$run_dir"
}
trap end_run EXIT

export WINEPREFIX=$run_dir/prefix
qk_wine_prefix_clone "$WINEPREFIX"
if [ "${QK_SHARED_DISPLAY:-0}" = 1 ]; then
    qk_display_ready
else
    qk_private_display
fi
status=0
wine "$@" || status=$?
exit "$status"
