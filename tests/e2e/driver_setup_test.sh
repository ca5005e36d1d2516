#!/usr/bin/env bash
# Setup.exe's start-up and the driver's page contract, walked through its windows.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin driver_setup

# No templates: the run ends at start-up with exit code 0.
qk_drive driver_setup_no_pages "$QK_BUILD_WIN32/tests/driver_setup_no_pages.exe"

# Cancel on Main, confirmed: the abort message, exit code 0.
qk_drive driver_setup_cancel_main "$QK_SETUP_EXE"

# The abort clean-up deletes only what this run created. Before any page has
# ended, DestDir is the executable's own folder: a main program file and a staging
# file of the same names already there are kept.
medium=$QK_WORK/medium
mkdir -p "$medium"
cp "$QK_SETUP_EXE" "$medium/Setup.exe"
echo "an earlier installation" >"$medium/Quillmark.Exe"
echo "an earlier staging file" >"$medium/Quillmar._QK"
cp "$medium/Quillmark.Exe" "$medium/Quillmar._QK" "$QK_WORK/"
qk_drive driver_setup_escape_main "$medium/Setup.exe"
qk_expect_same "$QK_WORK/Quillmark.Exe" "$medium/Quillmark.Exe"
qk_expect_same "$QK_WORK/Quillmar._QK" "$medium/Quillmar._QK"
