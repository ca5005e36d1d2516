#!/usr/bin/env bash
# The integrity record in the spare name bytes. A medium whose volume has one flipped
# byte (in the main program's part, in a member's, the last byte) ends in one
# "Application Error" box, exit code 1 and drive C as it was, and so does a record
# whose CRC is wrong; qkunpack calls each damaged and extracts nothing. A medium of
# another packer, with junk in its spare name bytes and no mark, installs as before.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_checksum
qk_make_medium "$QK_WORK/sample"
medium=$QK_WORK/medium
volume=$medium/Quillmar.001
size=$(stat -c %s "$QK_WORK/sample/Quillmar.001")
mismatch='The installation package is damaged: its data does not match its checksum'

# flip POSITION: the volume's byte there with every bit inverted.
flip() {
    python3 -c 'import sys
with open(sys.argv[2], "r+b") as f:
    f.seek(int(sys.argv[1])); b = f.read(1); f.seek(int(sys.argv[1])); f.write(bytes([b[0] ^ 0xFF]))' "$1" "$volume"
}

# only_crc_tells: the decode of the medium runs whole to the expanded size, and only
# the CRC tells the damage.
only_crc_tells() {
    local report
    report=$("$QK_QKUNPACK" test --json "$medium/Setup.exe" || true)
    python3 -c 'import json, sys
s = json.load(sys.stdin)["stream"]
sys.exit(0 if s and s["crcMatches"] is False and not s["ranOut"] and s["overrun"] == 0 else 1)' <<<"$report"
}

# flip_from POSITION: a fresh medium with the first byte from POSITION on whose flip
# only the CRC tells (a flip can also break the stream, which the length checks find).
flip_from() {
    local at
    for at in $(seq "$1" $(($1 + 63))); do
        qk_fresh_medium
        flip "$at"
        if only_crc_tells; then
            echo "install_checksum: byte $at of $size flipped"
            return
        fi
    done
    qk_fail "no byte from $1 on whose flip only the CRC tells"
}

# The main program is the first 70 % or so of the expanded data.
flip_from $((size / 100))
qk_expect_refused "$medium/Setup.exe" "a flipped byte in the main program's part" "$mismatch"

flip_from $((size * 98 / 100))
# The faults, one a line on standard error.
report=$("$QK_QKUNPACK" test "$medium/Setup.exe" 2>&1 >/dev/null || true)
grep -q ': fault: member .* is damaged: its bytes do not match its CRC-32' <<<"$report" ||
    qk_fail "qkunpack test names no damaged member: $report"
# The main program carries no CRC of its own: it is named as not cleared, never as damaged.
grep -q ': fault: the main program' <<<"$report" && qk_fail "qkunpack test blames the main program: $report"
qk_expect_refused "$medium/Setup.exe" "a flipped byte in a member's part" "$mismatch"

qk_fresh_medium
flip $((size - 1))
qk_expect_refused "$medium/Setup.exe" "a flipped last byte" "The installation package is damaged: "

# The record's stream CRC, right after the mark in the first record with one.
qk_fresh_medium
table=$(qk_trailer_edit "$medium/Setup.exe" show)
anchor=$(awk '$1 == "record" && $NF ~ /^1[12]514bc3/ { print $2; exit }' <<<"$table")
[ -n "$anchor" ] || qk_fail "the medium qkpack wrote carries no integrity record"
spare=$(qk_record_field "$medium/Setup.exe" "$anchor" spare)
qk_trailer_edit "$medium/Setup.exe" set-spare "$anchor" \
    "${spare:0:8}$(printf '%02x' $((0x${spare:8:2} ^ 1)))${spare:10}"
qk_expect_refused "$medium/Setup.exe" "a record whose CRC is wrong" "$mismatch"

# Another packer's spare bytes: zeros, what a longer name left, random bytes.
qk_fresh_medium
count=$(qk_member_names | wc -l)
for i in $(seq 0 $((count - 1))); do
    case $((i % 3)) in
    0) junk=00 ;;
    1) junk=$(printf 'OLD_LONGER_NAME.TXT' | od -An -tx1 | tr -d ' \n') ;;
    2) junk=$(python3 -c 'import random, sys; random.seed(int(sys.argv[1])); print(random.randbytes(19).hex())' "$i") ;;
    esac
    qk_trailer_edit "$medium/Setup.exe" set-spare "$i" "$junk"
done
report=$("$QK_QKUNPACK" test "$medium/Setup.exe") || qk_fail "qkunpack test calls the medium with junk damaged"
grep -q '^Checksum    none' <<<"$report" || qk_fail "qkunpack test finds a record in another packer's junk: $report"
qk_drive install_defaults "$medium/Setup.exe" || qk_fail "the installation of the medium with junk"
qk_end
qk_expect_installed "$(qk_c_dir 'C:\Program Files\Quillmark')"
echo "install_checksum: passed"
