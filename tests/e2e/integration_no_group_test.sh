#!/usr/bin/env bash
# A whole installation with the Group page cancelled and No on the success prompt:
# no shortcut, the entry written, nothing started. With the .LIB and .DTP files
# gone, UnInstal.Exe then leaves the prefix exactly as it was, folder and all.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin integration_no_group
. "$(dirname "$0")/integration_lib.sh"
qk_make_medium "$QK_WORK/medium"
integration_snapshot "$QK_WORK/before.txt"
links_before=$(find "$QK_DRIVE_C" -iname '*.lnk' | LC_ALL=C sort)

qk_drive integration_install_no_group "$QK_WORK/medium/Setup.exe" || qk_fail "the installation"
# Every program of the prefix has ended: No started nothing.
timeout 60 wineserver -w || qk_fail "a program is still running after No"
[ "$(find "$QK_DRIVE_C" -iname '*.lnk' | LC_ALL=C sort)" = "$links_before" ] ||
    qk_fail "a shortcut was made although the Group page was cancelled"
[ "$(qk_reg_query "$QK_UNINSTALL_KEY\\Quillmark" DisplayName)" = Quillmark ] || qk_fail "no DisplayName"
[ "$(qk_reg_query "$QK_UNINSTALL_KEY\\Quillmark" UnInstallString)" = '"C:\PROGRAM FILES\QUILLMARK\UnInstal.Exe"' ] ||
    qk_fail "UnInstallString is not the uninstaller in the destination"

uninstaller=$(integration_uninstall_path)
dest=$(dirname "$uninstaller")
qk_expect_file "$uninstaller"
rm -f "$dest"/*.LIB "$dest"/*.DTP
qk_end
qk_drive integration_uninstall_all "$uninstaller" || qk_fail "the uninstallation"
integration_wait_gone "$dest"
qk_end
integration_snapshot "$QK_WORK/after.txt"
diff "$QK_WORK/before.txt" "$QK_WORK/after.txt" || qk_fail "the uninstallation left the prefix changed"
echo "integration_no_group: passed"
