#!/usr/bin/env bash
# Cancel on the two work pages. Confirmed during the gathering and during the
# expansion: the page ends with 0, the abort message follows, and the destination
# holds no staging file, no main program file and no member. Answered No: the
# installation finishes unchanged.
#
# The sample installs in about a second, too quickly to be caught at work; so the
# gathering is slowed by a long volume (a sparse tail after the compressed stream,
# which the decoder never reads), and the expansion by a large member: 8 MB of words
# from a fixed list, which compress as text does. (A table that declares more than
# its members hold is refused before the gathering.)
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_cancel
qk_make_medium "$QK_WORK/sample"

dest() { qk_c_dir 'C:\Program Files\Quillmark'; }

qk_fresh_medium
truncate -s +1G "$QK_WORK/medium/Quillmar.001"
qk_drive install_cancel_gathering "$QK_WORK/medium/Setup.exe" || qk_fail "Cancel during the gathering"
qk_end
qk_expect_nothing_installed "$(dest)"

qk_make_large_medium
qk_drive install_cancel_expansion "$QK_WORK/large_medium/Setup.exe" || qk_fail "Cancel during the expansion"
qk_end
qk_expect_nothing_installed "$(dest)"

# Here the gathering must run to its end, so the tail is shorter, but long enough that
# the page is still at work when the Cancel press arrives: 256 MB, copied 64 KiB a call
# in about a second (128 MB took 0.6-0.8 s on a loaded machine, the press came 60 ms
# after the page showed).
qk_fresh_medium
truncate -s +256M "$QK_WORK/medium/Quillmar.001"
qk_drive install_cancel_no "$QK_WORK/medium/Setup.exe" || qk_fail "Cancel answered No"
qk_end
qk_expect_installed "$(dest)"
echo "install_cancel: passed"
