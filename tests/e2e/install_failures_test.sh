#!/usr/bin/env bash
# Installations that fail: one "Application Error" box without owner naming the
# failure, exit code 1, no abort message, and nothing half-written left behind.
#   - volume 1 missing: "File not found", nothing written;
#   - a damaged member table (a member name with a folder in it, a member past the
#     expanded size): refused before anything is written;
#   - a full disk (the destination on a small tmpfs mapped as drive Q:): "Disk full"
#     before the gathering when the drive cannot hold the run's peak, the expanded
#     data beside the staging file or beside the members copied out of it; neither
#     the staging file nor the main program file nor a partial member stays.
# The hostile media of install_hostile_test.sh end the same way.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
disk=$(qk_work_folder install_failures)/disk
umount "$disk" 2>/dev/null || true
qk_e2e_begin install_failures
trap 'qk_status=$?; umount "$disk" 2>/dev/null; (exit $qk_status); qk_e2e_finish' EXIT
qk_make_medium "$QK_WORK/sample"
dest() { qk_c_dir 'C:\Program Files\Quillmark'; }

expect_fatal() { qk_expect_fatal "$QK_WORK/medium/Setup.exe" "$@"; }

# --- volume 1 missing ------------------------------------------------------------
qk_fresh_medium
rm "$QK_WORK/medium/Quillmar.001"
expect_fatal 'C:\PROGRAM FILES\QUILLMARK' "File not found: $(qk_winpath "$QK_WORK/medium/Quillmar.001")"
qk_expect_nothing_installed "$(dest)"

# --- a damaged member table ------------------------------------------------------
qk_fresh_medium
qk_trailer_edit "$QK_WORK/medium/Setup.exe" set-name 0 '..\Evil.Hlp'
expect_fatal 'C:\PROGRAM FILES\QUILLMARK' 'The installation package is damaged: member 1 "..\Evil.Hlp" holds "\", which a file name cannot hold'
qk_expect_nothing_installed "$(dest)"
qk_expect_no_file "$QK_DRIVE_C/Program Files/Evil.Hlp"

qk_fresh_medium
qk_trailer_edit "$QK_WORK/medium/Setup.exe" set-size 1000
expect_fatal 'C:\PROGRAM FILES\QUILLMARK' 'The installation package is damaged: member '
qk_expect_nothing_installed "$(dest)"

# --- a full disk -----------------------------------------------------------------
pages() { echo $((($1 + 4095) / 4096)); }
staging_pages=$(pages "$(stat -c %s "$QK_WORK/sample/Quillmar.001")")
expanded_pages=$(pages "$(qk_expanded_size "$QK_WORK/sample/Setup.exe")")
member_pages=0
while IFS= read -r name; do
    member_pages=$((member_pages + $(pages "$(stat -c %s "$QK_PRODUCT/$name")")))
done < <(qk_member_names | grep -vi '\.hlp$')
mkdir -p "$disk"
ln -sfn "$disk" "$WINEPREFIX/dosdevices/q:"

# expect_disk_full PAGES REST [PLACED]: on a destination disk of PAGES 4 KB pages the
# report is "Disk full: Q:\QUILLMARK" followed by REST, after PLACED whole members
# (default none).
expect_disk_full() {
    umount "$disk" 2>/dev/null || true
    mount -t tmpfs -o size=$(($1 * 4))k tmpfs "$disk"
    expect_fatal 'Q:\QUILLMARK' "Disk full: Q:\\QUILLMARK$2"
    local name placed whole=0
    qk_expect_no_file "$disk/QUILLMARK/Quillmar._QK"
    qk_expect_no_file "$disk/QUILLMARK/Quillmark.Exe"
    while IFS= read -r name; do
        placed=$disk/QUILLMARK/$name
        if [ -e "$placed" ] && ! cmp -s -n "$(stat -c %s "$QK_PRODUCT/$name")" "$QK_PRODUCT/$name" "$placed"; then
            qk_fail "a partial member stays: $placed"
        fi
        [ ! -e "$placed" ] || whole=$((whole + 1))
    done < <(qk_member_names)
    [ "$whole" -ge "${3:-0}" ] && { [ -n "${3:-}" ] || [ "$whole" = 0 ]; } ||
        qk_fail "$whole members placed on a disk of $1 pages"
}

qk_fresh_medium
expect_disk_full $((staging_pages / 2)) " has "
expect_disk_full $((staging_pages + expanded_pages / 2)) " has "
# Room for the staging file and the expanded data together, not for the members
# beside the whole expanded data: the run's peak, refused before the gathering too.
room=$((staging_pages + expanded_pages + 4))
[ "$room" -lt $((expanded_pages + member_pages)) ] || qk_fail "the sample's members are too small for this case"
expect_disk_full "$room" " has "
echo "install_failures: passed"
