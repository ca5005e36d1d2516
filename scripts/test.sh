#!/usr/bin/env bash
# Runs every test: builds both trees, then ctest in each. The Windows tests run
# under Wine side by side, each in a private copy of the template prefix and on an
# X display of its own (scripts/wine-run.sh, tests/e2e/lib.sh); the end-to-end tests
# whose checks differ on a display they did not start run once more on the display
# this script has (e2e.NAME.shared, tests/e2e/harness.cmake): the caller's, or one
# of 800 x 600, a size the others do not have.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
. "$root/scripts/display.sh"
. "$root/scripts/wine-env.sh"
qk_display_ready 800 600
trap qk_stop_display EXIT
# The prefix that every Windows test copies; made here once, before tests run side by side.
qk_wine_prefix_ready "$QK_WINE_TEMPLATE"
jobs=$(nproc)
status=0
(cd "$root/build/native" && ctest --output-on-failure -j "$jobs") || status=1
# The Windows tests spend much of their time waiting on Wine and their windows rather
# than computing, so twice as many run as there are cores. The Wine GoogleTest
# programs and the end-to-end tests have timeouts of their own (tests/wine/gtest.cmake,
# tests/e2e/harness.cmake).
(cd "$root/build/win32" && ctest --output-on-failure -j "$((jobs * 2))" --timeout 120) || status=1
wineserver -k 2>/dev/null || true
exit $status
