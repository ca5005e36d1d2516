#!/usr/bin/env bash
# Two installations of Quillmark, the later one in C:\SECOND: the uninstall entry and
# the shortcut are the later one's. Removing the first leaves the second whole (its
# entry, shortcut and the shared help file); removing the second then leaves the
# prefix as it was. An uninstaller without a member table removes nothing.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin integration_two_installs
. "$(dirname "$0")/integration_lib.sh"
qk_make_medium "$QK_WORK/medium"
integration_snapshot "$QK_WORK/before.txt"

qk_drive integration_install_no "$QK_WORK/medium/Setup.exe" || qk_fail "the first installation"
first=$(integration_uninstall_path)
qk_drive integration_install_second "$QK_WORK/medium/Setup.exe" || qk_fail "the second installation"
second=$(integration_uninstall_path)
[ "$second" = "$QK_DRIVE_C/SECOND/UnInstal.Exe" ] || qk_fail "the entry names $second"
qk_end

# The build's own uninstaller carries no table.
mkdir -p "$QK_DRIVE_C/Bare"
cp "$QK_BUILD_WIN32/sample/uninstaller/UnInstal.Exe" "$QK_DRIVE_C/Bare/"
integration_snapshot "$QK_WORK/installed.txt"
qk_drive integration_uninstall_no_table "$QK_DRIVE_C/Bare/UnInstal.Exe" || qk_fail "the uninstaller without a table"
qk_end
integration_snapshot "$QK_WORK/refused.txt"
diff "$QK_WORK/installed.txt" "$QK_WORK/refused.txt" || qk_fail "the uninstaller without a table changed something"
rm -r "$QK_DRIVE_C/Bare"

# The first installation: its files go, the second's shortcut, entry and help stay.
rm -f "$(dirname "$first")"/*.LIB "$(dirname "$first")"/*.DTP
qk_drive integration_uninstall_all "$first" || qk_fail "removing the first installation"
integration_wait_gone "$(dirname "$first")"
qk_end
[ "$(integration_uninstall_path)" = "$second" ] || qk_fail "the second installation's entry was changed"
qk_expect_file "$(integration_programs_dir)/Quillmark.LNK"
qk_expect_file "$QK_DRIVE_C/windows/help/Quillmark.Hlp"
for file in "$QK_PRODUCT"/*; do
    name=$(basename "$file")
    case $name in
    *.Hlp) ;;
    UnInstal.Exe) cmp -s -n "$(stat -c %s "$file")" "$file" "$QK_DRIVE_C/SECOND/$name" || qk_fail "SECOND\\$name" ;;
    *) qk_expect_same "$file" "$QK_DRIVE_C/SECOND/$name" ;;
    esac
done

rm -f "$QK_DRIVE_C"/SECOND/*.LIB "$QK_DRIVE_C"/SECOND/*.DTP
qk_drive integration_uninstall_all "$second" || qk_fail "removing the second installation"
integration_wait_gone "$QK_DRIVE_C/SECOND"
qk_end
integration_snapshot "$QK_WORK/after.txt"
diff "$QK_WORK/before.txt" "$QK_WORK/after.txt" || qk_fail "the two uninstallations left the prefix changed"
echo "integration_two_installs: passed"
