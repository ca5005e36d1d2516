#!/usr/bin/env bash
# A member named in UTF-8 ("Café.txt" in the order file) is stored in Windows-1252
# and installed under that name: Windows shows "Café.txt", not "CafÃ©.txt".
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_names
product=$QK_WORK/product
qk_copy_product "$product"
name=$'Caf\xC3\xA9.txt'
echo "un café, s'il vous plaît" >"$product/$name"
printf '%s\n' "$name" >>"$product/members.txt"
qk_make_medium "$QK_WORK/medium" --members "$product" --order "$product/members.txt"
qk_expect_native_tool "$QK_QKUNPACK"
# The listing is read whole first: grep -q stops reading at the first match, and the
# rest of qkunpack's output would then meet a closed pipe.
listing=$("$QK_QKUNPACK" list --json "$QK_WORK/medium/Setup.exe") || qk_fail "qkunpack list --json failed"
grep -q "\"$name\"" <<<"$listing" || qk_fail "qkunpack list --json does not show $name in UTF-8"
qk_drive install_defaults "$QK_WORK/medium/Setup.exe" || qk_fail "the installation with a UTF-8 name"
qk_end
dest=$(qk_c_dir 'C:\Program Files\Quillmark')
qk_expect_same "$product/$name" "$dest/$name"
qk_expect_no_file "$dest/"$'Caf\xC3\x83\xC2\xA9.txt'
echo "install_names: passed"
