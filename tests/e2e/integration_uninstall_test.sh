#!/usr/bin/env bash
# UnInstal.Exe removes exactly what Setup placed, and only where Setup placed it:
#   - a copy of it in a folder where Quillmark is not installed, beside the user's own
#     README.TXT and Notes.Txt, says so and removes nothing;
#   - a member that cannot be removed (immutable: not even root may remove it) is
#     named in a Retry/Cancel box; Cancel leaves it, the main program, the entry and
#     the uninstaller, and says that the removal did not finish;
#   - a second run, Retry once the file is unlocked, removes everything but the
#     libraries and templates and a member the user changed after the installation,
#     and names those as kept.
. "$(dirname "$0")/lib.sh"
# An earlier run that was killed may have left the immutable file behind.
chattr -i "$(qk_work_folder integration_uninstall)"/prefix/drive_c/Program\ Files/*/Thesaurus.Dat \
    2>/dev/null || true
qk_e2e_begin integration_uninstall
. "$(dirname "$0")/integration_lib.sh"
qk_make_medium "$QK_WORK/medium"
product=$QK_PRODUCT
integration_snapshot "$QK_WORK/before.txt"

qk_drive integration_install_no "$QK_WORK/medium/Setup.exe" || qk_fail "the installation"
uninstaller=$(integration_uninstall_path)
dest=$(dirname "$uninstaller")
qk_end

# A copy of the uninstaller among the user's documents of the same names.
documents=$QK_DRIVE_C/Documents
mkdir -p "$documents"
printf 'my own notes\r\n' >"$documents/README.TXT"
cp "$product/Notes.Txt" "$documents/Notes.Txt"
cp "$uninstaller" "$documents/UnInstal.Exe"
integration_snapshot "$QK_WORK/copied.txt"
qk_drive --set "FOLDER=$(qk_winpath "$documents")" integration_uninstall_nothing "$documents/UnInstal.Exe" ||
    qk_fail "the uninstaller in a folder where Quillmark is not installed"
qk_end
integration_snapshot "$QK_WORK/refused.txt"
diff "$QK_WORK/copied.txt" "$QK_WORK/refused.txt" || qk_fail "the copied uninstaller changed something"
rm -r "$documents"

# A member changed by the user, and one that cannot be removed.
printf 'my own line\r\n' >>"$dest/README.TXT"
cp "$dest/README.TXT" "$QK_WORK/README.TXT"
chattr +i "$dest/Thesaurus.Dat" || qk_fail "chattr +i is needed to make a file that root cannot remove"
status=0
qk_drive --set "FILE=$(qk_winpath "$dest/Thesaurus.Dat")" integration_uninstall_in_use "$uninstaller" || status=$?
qk_end
[ "$status" = 0 ] || { chattr -i "$dest/Thesaurus.Dat"; qk_fail "the uninstallation with a locked member"; }
for file in Thesaurus.Dat Quillmark.Exe UnInstal.Exe; do
    qk_expect_file "$dest/$file"
done
qk_expect_same "$QK_WORK/README.TXT" "$dest/README.TXT"
[ "$(integration_uninstall_path)" = "$uninstaller" ] || qk_fail "the entry went although files were left"

# The second run: Retry once the file is unlocked.
unlock() {
    chattr -i "$dest/Thesaurus.Dat"
    qk_signal unlocked
}
qk_on_signal locked unlock
status=0
qk_drive --set "FILE=$(qk_winpath "$dest/Thesaurus.Dat")" --set "FOLDER=$(qk_winpath "$dest")" \
    integration_uninstall_locked "$uninstaller" || status=$?
qk_stop_watchers
chattr -i "$dest/Thesaurus.Dat" 2>/dev/null || true
[ "$status" = 0 ] || qk_fail "the second uninstallation"
integration_wait_gone "$uninstaller"
qk_end
integration_snapshot "$QK_WORK/after.txt"
folder="./Program Files/$(basename "$dest")"
expected="> d $folder
> f $(stat -c %s "$product/Letter.DTP") $folder/Letter.DTP
> f $(stat -c %s "$product/Memo.DTP") $folder/Memo.DTP
> f $(stat -c %s "$product/README.LIB") $folder/README.LIB
> f $(stat -c %s "$QK_WORK/README.TXT") $folder/README.TXT"
left=$(diff "$QK_WORK/before.txt" "$QK_WORK/after.txt" | grep '^[<>]' || true)
[ "$left" = "$expected" ] || qk_fail "after the uninstallation, compared with before:
$left"
qk_expect_same "$QK_WORK/README.TXT" "$dest/README.TXT"
echo "integration_uninstall: passed"
