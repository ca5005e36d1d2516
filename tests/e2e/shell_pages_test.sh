#!/usr/bin/env bash
# The Main and License pages walked as a person would, from a medium folder of
# their own: what each answer does and what it leaves on drive C.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin shell_pages
medium=$QK_WORK/medium
mkdir -p "$medium"
cp "$QK_SETUP_EXE" "$medium/Setup.exe"

# Directory names as the folding destination field passes them on.
exists_ci() { [ -n "$(find "$1" -maxdepth 1 -iname "$2" -print -quit)" ]; }

qk_drive shell_main_rejects "$medium/Setup.exe" || qk_fail "the rejected destinations"
exists_ci "$QK_DRIVE_C" "NO PARENT" && qk_fail "a directory for the missing parent was created"
exists_ci "$QK_DRIVE_C/Program Files" Quillmark && qk_fail "the default destination was created"

qk_drive shell_main_typed "$medium/Setup.exe" || qk_fail "the typed drive and the License page"

mkdir -p "$QK_DRIVE_C/QK SHELL"
qk_drive shell_main_new_directory "$medium/Setup.exe" || qk_fail "a new destination directory"
# The Main page made the new directory (the License page followed); the abort's
# clean-up removes it again, empty as it is, and leaves the existing parent.
exists_ci "$QK_DRIVE_C/QK SHELL" NEW && qk_fail "the abort left the new destination directory it made"
[ -d "$QK_DRIVE_C/QK SHELL" ] || qk_fail "the abort removed the existing parent directory"
qk_end

# Two pages as a person sees them, for a look.
for shot in main license; do
    convert "$QK_WORK/shots/$shot.bmp" "$QK_WORK/shots/$shot.png" 2>/dev/null || true
done
