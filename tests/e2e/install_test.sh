#!/usr/bin/env bash
# A whole installation of the sample product with every default: every member in
# place byte for byte, the help file in C:\windows\help, the main program cut back
# to its own bytes, no staging file.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install
qk_make_medium "$QK_WORK/medium"
qk_drive install_defaults "$QK_WORK/medium/Setup.exe" || qk_fail "the installation with the defaults"
qk_end
qk_expect_installed "$(qk_c_dir 'C:\Program Files\Quillmark')"
echo "install: passed"
