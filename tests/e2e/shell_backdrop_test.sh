#!/usr/bin/env bash
# The backdrop read pixel by pixel from screenshots at 1024 x 768 and at 640 x 480.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin shell_backdrop
logo=$QK_BUILD_WIN32/resources/art/logo.bmp
check=$QK_ROOT/tests/e2e/shell_backdrop_check.py

for size in 1024x768 640x480; do
    # A display of that size of this test's own.
    kill "$QK_XVFB_PID" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    qk_private_display "${size%x*}" "${size#*x}"
    qk_drive shell_backdrop "$QK_SETUP_EXE" || qk_fail "the backdrop walk at $size"
    mv "$QK_WORK/shots/backdrop.bmp" "$QK_WORK/shots/backdrop-$size.bmp"
    python3 "$check" "$QK_WORK/shots/backdrop-$size.bmp" "$logo" || qk_fail "the backdrop at $size"
done
