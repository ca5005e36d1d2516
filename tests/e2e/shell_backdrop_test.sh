#!/usr/bin/env bash
# The backdrop read pixel by pixel from screenshots at 1024 x 768 and at 640 x 480,
# each on a display of that size of this test's own; on a shared display, at the
# size that display has.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin shell_backdrop
logo=$QK_BUILD_WIN32/resources/art/logo.bmp
check=$QK_ROOT/tests/e2e/shell_backdrop_check.py

# check_backdrop: the walk on the current display and the check of its screenshot.
check_backdrop() {
    local size
    size=$(qk_display_size)
    qk_drive shell_backdrop "$QK_SETUP_EXE" || qk_fail "the backdrop walk at $size"
    mv "$QK_WORK/shots/backdrop.bmp" "$QK_WORK/shots/backdrop-$size.bmp"
    python3 "$check" "$QK_WORK/shots/backdrop-$size.bmp" "$logo" || qk_fail "the backdrop at $size"
}

if [ "${QK_SHARED_DISPLAY:-0}" = 1 ]; then
    check_backdrop
    exit
fi
for size in 1024x768 640x480; do
    qk_own_display "${size%x*}" "${size#*x}"
    check_backdrop
done
