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
    qk_stop_display
    rm -rf "$run_dir"
}
trap end_run EXIT

export WINEPREFIX=$run_dir/prefix
qk_wine_prefix_clone "$WINEPREFIX"
qk_test_display
status=0
wine "$@" || status=$?
exit "$status"
