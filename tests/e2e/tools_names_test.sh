#!/usr/bin/env bash
# qkpack.exe and qkunpack.exe with a name whose UTF-8 and ANSI forms differ, in one
# Wine process (a batch file): Café.txt read from the folder --members names, listed
# with the output redirected (UTF-8 bytes), and extracted by a pattern typed in
# another letter case (CAFÉ.TXT) to its own name, into a folder whose name no ANSI
# code page holds ("out ✓"), both arguments of the batch file.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
qk_e2e_begin tools_names
name=$'Caf\xC3\xA9.txt'
out=$'out \xE2\x9C\x93'
product=$QK_WORK/product
mkdir -p "$product"
cp "$QK_PRODUCT/Quillmark.Exe" "$product/"
echo "un café" >"$product/$name"
qkpack=$(qk_winpath "$QK_BUILD_WIN32/tools/qkpack/qkpack.exe")
qkunpack=$(qk_winpath "$QK_BUILD_WIN32/tools/qkunpack/qkunpack.exe")
setup=$(qk_winpath "$QK_SETUP_EXE")
cat >"$QK_WORK/names.bat" <<BATCH
@echo off
"$qkpack" --setup "$setup" --main product\\Quillmark.Exe --members product --no-uninstaller -o medium -q
echo pack %ERRORLEVEL%>codes.txt
"$qkunpack" list medium\\Setup.exe >list.txt
echo list %ERRORLEVEL%>>codes.txt
"$qkunpack" extract medium\\Setup.exe -d %2 %1 >extract.txt
echo extract %ERRORLEVEL%>>codes.txt
BATCH
# Wine reads its own arguments in the locale's character set.
(cd "$QK_WORK" && LC_ALL=C.UTF-8 timeout 120 wine cmd /c names.bat $'CAF\xC3\x89.TXT' "$out") ||
    qk_fail "the batch file did not run"
qk_end
codes=$(tr -d '\r' <"$QK_WORK/codes.txt")
[ "$codes" = $'pack 0\nlist 0\nextract 0' ] || qk_fail "exit codes: $codes"
grep -q "  $name  " "$QK_WORK/list.txt" ||
    qk_fail "qkunpack.exe list does not show $name in UTF-8: $(cat "$QK_WORK/list.txt")"
[ "$(tr -d '\r' <"$QK_WORK/extract.txt")" = "$out\\$name" ] ||
    qk_fail "qkunpack.exe extract printed: $(cat "$QK_WORK/extract.txt")"
[ "$(ls "$QK_WORK/$out")" = "$name" ] || qk_fail "extracted: $(ls "$QK_WORK")"
qk_expect_same "$product/$name" "$QK_WORK/$out/$name"
# The medium holds the name in Windows-1252, as the native qkunpack reads it.
qk_expect_native_tool "$QK_QKUNPACK"
listing=$("$QK_QKUNPACK" list --json "$QK_WORK/medium/Setup.exe") || qk_fail "qkunpack list --json failed"
grep -q "\"name\": \"$name\"" <<<"$listing" || qk_fail "the native qkunpack does not read $name: $listing"
echo "tools_names: passed"
