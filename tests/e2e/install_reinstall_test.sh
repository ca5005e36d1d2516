#!/usr/bin/env bash
# A reinstall over an earlier version of the sample product, which each way it can go
# wrong leaves byte for byte as it was: the destination, the help folder, the shortcut
# and the uninstall entry.
#   - a damaged medium (one flipped byte in the volume): the fatal report;
#   - Cancel confirmed during the expansion: the abort message;
#   - a member file that cannot be replaced (immutable): the box names it; Cancel
#     ends in the abort message, Retry once it can be replaced installs;
#   - a link planted at a member's name: replaced as an entry, the file it points at
#     never written;
#   - a member named like the short alias of an installed file (another member, or
#     the main program): refused before anything is replaced.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
. "$QK_ROOT/tests/e2e/integration_lib.sh"
# An earlier run that was killed may have left the immutable file behind.
chattr -i "$(qk_work_folder install_reinstall)/prefix/drive_c/Program Files/QUILLMARK/Thesaurus.Dat" 2>/dev/null || true
qk_e2e_begin install_reinstall
dest_path='C:\PROGRAM FILES\QUILLMARK'
# The default destination is made as the Main page shows it, in upper case.
dest=$QK_DRIVE_C/Program\ Files/QUILLMARK
trap 'qk_status=$?; chattr -i "$dest/Thesaurus.Dat" 2>/dev/null; (exit $qk_status); qk_e2e_finish' EXIT
qk_make_medium "$QK_WORK/sample"

# installation_snapshot: what an installation of the product consists of: every file
# of the destination and the help folder with its digest (a link as its target), the
# shortcut's size, and the uninstall entry's values.
installation_snapshot() {
    local folder
    for folder in "$dest" "$(qk_c_dir 'C:\windows\help')"; do
        (cd "$folder" 2>/dev/null && find . -mindepth 1 \( -type l -printf 'link %p -> %l\n' \) -o \
            \( -type f -exec md5sum {} + \) | LC_ALL=C sort)
    done
    find "$(integration_programs_dir)" -iname '*.lnk' -printf 'shortcut %f %s\n' | LC_ALL=C sort
    wine reg query "$QK_UNINSTALL_KEY\\Quillmark" 2>/dev/null | tr -d '\r' | grep REG_ || true
}

expect_earlier() {
    diff <(echo "$earlier") <(installation_snapshot) >&2 || qk_fail "$1 changed the earlier installation"
    echo "the earlier installation stays: $1"
}

# The earlier version: the same product with changed members and main program.
qk_install_earlier_version Quillmark.Exe Quillmark.Hlp README.TXT Thesaurus.Dat Words.Dic
[ -d "$dest" ] || qk_fail "the earlier installation is not in $dest"
earlier=$(installation_snapshot)

# --- a damaged medium --------------------------------------------------------------
qk_fresh_medium
volume=$QK_WORK/medium/Quillmar.001
position=$(($(stat -c %s "$volume") / 2))
byte=$(od -An -tu1 -j "$position" -N1 "$volume")
printf "$(printf '\\%03o' $((255 - byte)))" | dd of="$volume" bs=1 seek="$position" conv=notrunc status=none
qk_expect_fatal "$QK_WORK/medium/Setup.exe" "$dest_path" 'The installation package is damaged'
expect_earlier "a reinstall from a damaged medium"

# --- Cancel during the expansion ---------------------------------------------------
qk_make_large_medium
qk_drive install_cancel_expansion "$QK_WORK/large_medium/Setup.exe" || qk_fail "Cancel during the expansion"
qk_end
expect_earlier "a reinstall cancelled during the expansion"

# --- a member that cannot be replaced ----------------------------------------------
chattr +i "$dest/Thesaurus.Dat" || qk_fail "chattr +i is needed to make a file that root cannot replace"
box="The file $dest_path\\Thesaurus.Dat cannot be installed: File access denied."
qk_drive --set "box=$box" install_box_cancel \
    "$QK_WORK/sample/Setup.exe" || qk_fail "Cancel in the box of an immutable member"
qk_end
chattr -i "$dest/Thesaurus.Dat"
expect_earlier "Cancel in the box of a member that cannot be replaced"

chattr +i "$dest/Thesaurus.Dat"
qk_on_signal box bash -c "chattr -i '$dest/Thesaurus.Dat' && : >'$QK_WORK/signals/unlocked'"
qk_drive --set "box=$box" install_box_retry \
    "$QK_WORK/sample/Setup.exe" || qk_fail "Retry in the box once the member can be replaced"
qk_end
qk_stop_watchers
qk_expect_installed "$dest"
[ -z "$(find "$dest" "$(qk_c_dir 'C:\windows\help')" -iname 'Quillmar.*' ! -iname 'Quillmar[k.]*' -print)" ] ||
    qk_fail "files of the placement stay"
echo "the new installation is in place after Retry"

# --- a link planted at a member's name ---------------------------------------------
echo "outside the destination" >"$QK_WORK/outside.txt"
cp "$QK_WORK/outside.txt" "$QK_WORK/outside.copy"
rm "$dest/README.TXT"
ln -s "$QK_WORK/outside.txt" "$dest/README.TXT"
qk_drive install_defaults "$QK_WORK/sample/Setup.exe" || qk_fail "the reinstall over a planted link"
qk_end
qk_expect_same "$QK_WORK/outside.copy" "$QK_WORK/outside.txt"
[ ! -L "$dest/README.TXT" ] || qk_fail "the link at README.TXT stays"
qk_expect_installed "$dest"
echo "a planted link is replaced as an entry"

# --- members named like short aliases ----------------------------------------------
earlier=$(installation_snapshot)
for long in Thesaurus.Dat Quillmark.Exe; do
    alias=$(wine "$QK_PROBE" short-name "$dest_path\\$long" | tr -d '\r')
    [ -n "$alias" ] && [ "$alias" != "$long" ] || qk_fail "no short alias of $long: '$alias'"
    qk_copy_product "$QK_WORK/alias"
    echo "a member named like the alias of $long" >"$QK_WORK/alias/$alias"
    echo "$alias" >>"$QK_WORK/alias/members.txt"
    rm -rf "$QK_WORK/alias_medium"
    qk_make_medium "$QK_WORK/alias_medium" --members "$QK_WORK/alias" --order "$QK_WORK/alias/members.txt"
    qk_expect_fatal "$QK_WORK/alias_medium/Setup.exe" "$dest_path" "The file $dest_path\\$alias cannot be installed"
    expect_earlier "a member named $alias, the alias of $long"
    rm -rf "$QK_WORK/alias"
done
echo "install_reinstall: passed"
