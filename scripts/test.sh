#!/usr/bin/env bash
# Runs every test: builds both trees, then ctest in each (the Windows tests under
# Wine, on a virtual display when there is none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
. "$root/scripts/display.sh"
. "$root/scripts/wine-env.sh"
qk_display_ready
qk_wine_prefix_ready
jobs=$(nproc)
status=0
(cd "$root/build/native" && ctest --output-on-failure -j "$jobs") || status=1
(cd "$root/build/win32" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
wineserver -k 2>/dev/null || true
exit $status
