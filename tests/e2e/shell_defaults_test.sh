#!/usr/bin/env bash
# The whole run with every page's default accepted by Enter, each input page shot:
# the walk a demo shows. Then the Group page's two other answers, an empty name and
# Cancel.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
qk_e2e_begin shell_defaults
qk_make_medium "$QK_WORK/medium"
qk_drive shell_defaults "$QK_WORK/medium/Setup.exe" || qk_fail "the walk with the defaults"
# The destination field folds what it shows to upper case.
[ -n "$(find "$QK_DRIVE_C/Program Files" -maxdepth 2 -ipath '*/quillmark/quillmark.exe' -print -quit)" ] ||
    qk_fail "no Quillmark.Exe in C:\\Program Files\\Quillmark"
qk_drive shell_group_empty "$QK_WORK/medium/Setup.exe" || qk_fail "an empty group name"
qk_drive shell_group_cancel "$QK_WORK/medium/Setup.exe" || qk_fail "Cancel on the Group page"
qk_end
for shot in 2-license 3-group; do
    convert "$QK_WORK/shots/$shot.bmp" "$QK_WORK/shots/$shot.png" 2>/dev/null || true
done
