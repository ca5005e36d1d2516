#!/usr/bin/env bash
# Damaged and hostile media: each ends in one "Application Error" box that says what
# is wrong, exit code 1, and drive C exactly as before the run (the destination
# folder the run made is gone too). qkunpack test and extract refuse each of them.
#   - a volume cut to half its length, and a random stream: the stream runs out (or
#     does not end at the expanded size) and the expansion stops there;
#   - a declared-size bomb, a 16-byte stream whose table declares 2,147,483,647
#     expanded bytes: stopped as soon as the stream runs out;
#   - an overlap bomb, case-duplicate names, a device name and a trailing-dot name:
#     refused as the trailer is read, before anything is written.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_hostile
qk_make_medium "$QK_WORK/sample"
qk_expect_native_tool "$QK_QKUNPACK"
medium=$QK_WORK/medium
volume=$medium/Quillmar.001

last=$(($(qk_member_names | wc -l) - 1))

damaged='The installation package is damaged: '

qk_fresh_medium
truncate -s $(($(stat -c %s "$volume") / 2)) "$volume"
qk_expect_refused "$medium/Setup.exe" "a truncated volume" "${damaged}the compressed data runs out after "

qk_fresh_medium
# Random bytes of the volume's length, the same on every run. Which fault they show
# (the data runs out, a match runs past the expanded size, or the data decodes whole
# and fails the checksum) is a matter of the bytes and of the volume's length, which
# changes with the sample product; each is the report of a damaged package.
python3 -c 'import random, sys; random.seed(10); sys.stdout.buffer.write(random.randbytes(int(sys.argv[1])))' \
    "$(stat -c %s "$volume")" >"$volume"
qk_expect_refused "$medium/Setup.exe" "a random stream" "${damaged}"

qk_fresh_medium
truncate -s 16 "$volume"
last_offset=$(qk_record_field "$medium/Setup.exe" "$last" offset)
qk_trailer_edit "$medium/Setup.exe" set-member-size "$last" $((2147483647 - last_offset))
qk_trailer_edit "$medium/Setup.exe" set-size 2147483647
# The drive must hold the declared size before a byte is written.
free=$(df --output=avail -B1 "$QK_DRIVE_C" | tail -1)
if [ "$free" -gt 2200000000 ]; then
    qk_expect_refused "$medium/Setup.exe" "a declared-size bomb" "${damaged}the compressed data runs out after "
else
    qk_expect_refused "$medium/Setup.exe" "a declared-size bomb" "Disk full: C:\\PROGRAM FILES\\QUILLMARK has "
fi

qk_fresh_medium
qk_trailer_edit "$medium/Setup.exe" set-offset 2 "$(qk_record_field "$medium/Setup.exe" 1 offset)"
qk_expect_refused "$medium/Setup.exe" "an overlap bomb" "${damaged}member 3 \"Letter.DTP\" starts at "

qk_fresh_medium
qk_trailer_edit "$medium/Setup.exe" set-name 4 readme.lib
qk_expect_refused "$medium/Setup.exe" "case-duplicate names" \
    "${damaged}member 5 \"readme.lib\" has the name of member 2 \"README.LIB\" (letter case aside)"

qk_fresh_medium
qk_trailer_edit "$medium/Setup.exe" set-name 5 CON
qk_expect_refused "$medium/Setup.exe" "a device name" "${damaged}member 6 \"CON\" is a Windows device name"

qk_fresh_medium
qk_trailer_edit "$medium/Setup.exe" set-name 1 README.LIB.
qk_expect_refused "$medium/Setup.exe" "a trailing-dot name" "${damaged}member 2 \"README.LIB.\" ends in a dot or a space"
echo "install_hostile: passed"
