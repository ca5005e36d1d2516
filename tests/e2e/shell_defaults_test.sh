#!/usr/bin/env bash
# The whole run with every page's default accepted by Enter, each page shot: the
# walk a demo shows. Needs a packed medium (tests/e2e/medium.sh); skipped without.
. "$(dirname "$0")/lib.sh"
if [ ! -f "$QK_ROOT/tests/e2e/medium.sh" ]; then
    echo "SKIP: no tests/e2e/medium.sh to pack a medium"
    exit 77
fi
. "$QK_ROOT/tests/e2e/medium.sh"
qk_e2e_begin shell_defaults
qk_make_medium "$QK_WORK/medium"
qk_drive shell_defaults "$QK_WORK/medium/Setup.exe" || qk_fail "the walk with the defaults"
qk_expect_file "$QK_DRIVE_C/Program Files/Quillmark/Quillmark.Exe"
qk_end
