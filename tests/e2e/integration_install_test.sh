#!/usr/bin/env bash
# A whole default installation from the sample medium with Yes on the success
# prompt, then UnInstal.Exe run from the uninstall entry, first while the program
# still runs: in the end the prefix is left as it was before the installation but
# for the user's own .LIB and .DTP files.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin integration_install
. "$(dirname "$0")/integration_lib.sh"
qk_make_medium "$QK_WORK/medium"
product=$QK_PRODUCT

# Before: the user's own README.LIB in the destination, and a shortcut to a program
# of the same file name in another folder.
dest=$QK_DRIVE_C/Program\ Files/Quillmark
mkdir -p "$dest"
printf 'my own library\r\n' >"$dest/README.LIB"
wine "$QK_PROBE" shortcut 'C:\Other' Other
programs=$(integration_programs_dir)
qk_expect_file "$programs/Other.LNK"
qk_end
integration_snapshot "$QK_WORK/before.txt"

qk_drive integration_install_yes "$QK_WORK/medium/Setup.exe" || qk_fail "the installation"
wine "$QK_PROBE" wait-window Quillmark 60 || qk_fail "Yes did not start the installed program"
qk_expect_file "$programs/Quillmark.LNK"
qk_expect_file "$QK_DRIVE_C/windows/help/Quillmark.Hlp"
[ "$(cat "$dest/README.LIB")" = $'my own library\r' ] || qk_fail "the installation replaced README.LIB"
uninstaller=$(integration_uninstall_path)
[ "$uninstaller" = "$dest/UnInstal.Exe" ] || qk_fail "the entry names $uninstaller"
cp "$uninstaller" "$QK_WORK/UnInstal.Exe"

# While the program runs its file stays, and so do the entry and the uninstaller.
qk_drive --set "FILE=$(qk_winpath "$dest/Quillmark.Exe")" integration_uninstall_in_use "$uninstaller" ||
    qk_fail "the uninstallation while the program runs"
qk_expect_file "$dest/Quillmark.Exe"
qk_expect_file "$uninstaller"
[ "$(integration_uninstall_path)" = "$uninstaller" ] || qk_fail "the entry went although files were left"
wine "$QK_PROBE" close-window Quillmark 60 || qk_fail "the installed program did not close"
qk_end
integration_snapshot "$QK_WORK/installed.txt"

# No removes nothing.
qk_drive integration_uninstall_no "$uninstaller" || qk_fail "declining the uninstallation"
qk_end
integration_snapshot "$QK_WORK/declined.txt"
diff "$QK_WORK/installed.txt" "$QK_WORK/declined.txt" || qk_fail "No changed the installation"

# Yes removes the installation; the uninstaller and its folder go once it has ended.
qk_drive --set "FOLDER=$(qk_winpath "$dest")" integration_uninstall_kept "$uninstaller" || qk_fail "the uninstallation"
integration_wait_gone "$uninstaller"
qk_end
integration_snapshot "$QK_WORK/after.txt"
expected="> f $(stat -c %s "$product/Letter.DTP") ./Program Files/Quillmark/Letter.DTP
> f $(stat -c %s "$product/Memo.DTP") ./Program Files/Quillmark/Memo.DTP"
left=$(diff "$QK_WORK/before.txt" "$QK_WORK/after.txt" | grep '^[<>]' || true)
[ "$left" = "$expected" ] || qk_fail "after the uninstallation, compared with before:
$left"
[ "$(cat "$dest/README.LIB")" = $'my own library\r' ] || qk_fail "README.LIB was changed"

# Run again where nothing is left, it says so and removes nothing, not even itself.
cp "$QK_WORK/UnInstal.Exe" "$dest/UnInstal.Exe"
qk_drive --set "FOLDER=$(qk_winpath "$dest")" integration_uninstall_nothing "$dest/UnInstal.Exe" ||
    qk_fail "the second uninstallation"
qk_end
qk_expect_file "$dest/UnInstal.Exe"
echo "integration_install: passed"
