#!/usr/bin/env bash
# The fatal report: a file failure inside GuardProcedure ends the program with one
# "Application Error" box naming the failure: stop icon, no owner, task-modal (the
# program's other window is disabled while it shows); exit code 1.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin driver_fatal

# The path to open, and the start of the report's text.
cases=(
    "$QK_WORK/Quillmar.001|File not found"
    "$QK_WORK/no such folder/Quillmar.001|Invalid filename"
)
for case in "${cases[@]}"; do
    missing=$(qk_winpath "${case%|*}")
    qk_drive --set "report=${case#*|}: $missing" driver_fatal_report "$QK_BUILD_WIN32/tests/driver_probe.exe" \
        fatal "$missing"
done
