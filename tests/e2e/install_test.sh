#!/usr/bin/env bash
# A whole installation of the sample product with every default: every member in
# place byte for byte, the help file in C:\windows\help, the main program cut back
# to its own bytes, no staging file.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install
qk_make_medium "$QK_WORK/medium"
qk_drive install_defaults "$QK_WORK/medium/Setup.exe" || qk_fail "the installation with the defaults"
qk_end
dest=$(qk_c_dir 'C:\Program Files\Quillmark')
help=$(qk_c_dir 'C:\windows\help')
qk_expect_installed "$dest"

extracted=$QK_WORK/extracted
qk_expect_native_tool "$QK_QKUNPACK"
"$QK_QKUNPACK" extract "$QK_WORK/medium/Setup.exe" -d "$extracted" -q ||
    qk_fail "qkunpack could not extract the medium"
qk_expect_same "$dest/Quillmark.Exe" "$extracted/Quillmark.Exe"
while IFS= read -r name; do
    case ${name^^} in
    *.HLP) qk_expect_same "$help/$name" "$extracted/help/$name" ;;
    *) qk_expect_same "$dest/$name" "$extracted/$name" ;;
    esac
done < <(qk_member_names)
echo "install: passed"
