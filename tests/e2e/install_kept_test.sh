#!/usr/bin/env bash
# An installation over an existing destination: the user's library (readme.lib,
# while README.LIB is in the table) and a changed template (Letter.DTP) are kept, an
# older README.TXT is replaced, and with the Windows help folder missing the help
# file lands in the destination. Every other member is in place. (A member that
# cannot be replaced: install_reinstall_test.sh.)
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_kept
qk_make_medium "$QK_WORK/medium"
dest=$QK_DRIVE_C/Program\ Files/Quillmark
mkdir -p "$dest"
echo "my own library" >"$dest/readme.lib"
echo "my own letter" >"$dest/Letter.DTP"
echo "an old readme" >"$dest/README.TXT"
cp "$dest/readme.lib" "$dest/Letter.DTP" "$QK_WORK/"
help=$(qk_c_dir 'C:\windows\help')
mv "$help" "$help.away"

status=0
qk_drive install_defaults "$QK_WORK/medium/Setup.exe" || status=$?
mv "$help.away" "$help"
[ "$status" = 0 ] || qk_fail "the installation over an existing destination"
qk_end

qk_expect_same "$QK_WORK/readme.lib" "$dest/readme.lib"
qk_expect_no_file "$dest/README.LIB"
qk_expect_same "$QK_WORK/Letter.DTP" "$dest/Letter.DTP"
qk_expect_same "$QK_PRODUCT/README.TXT" "$dest/README.TXT"
qk_expect_same "$QK_PRODUCT/Quillmark.Hlp" "$dest/Quillmark.Hlp"
qk_expect_no_file "$help/Quillmark.Hlp"
qk_expect_same "$QK_PRODUCT/Quillmark.Exe" "$dest/Quillmark.Exe"
while IFS= read -r name; do
    case $name in
    README.LIB | Letter.DTP | README.TXT | UnInstal.Exe) ;;
    *) qk_expect_same "$QK_PRODUCT/$name" "$dest/$name" ;;
    esac
done < <(qk_member_names)
echo "install_kept: passed"
