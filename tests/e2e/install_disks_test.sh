#!/usr/bin/env bash
# A medium of three volumes (SetupDisk3.exe, DiskCount 3) with volumes 2 and 3 not
# there at first: their prompts, the wrong-disk box on OK while a volume is missing,
# the copy once it is there; and Cancel in a prompt, which aborts with the clean-up.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_disks
medium=$QK_WORK/medium disks=$QK_WORK/disks
qk_make_medium "$medium" --setup "$QK_BUILD_WIN32/setup/SetupDisk3.exe" --volumes 3 --disk-count 3
for volume in Quillmar.001 Quillmar.002 Quillmar.003; do
    qk_expect_file "$medium/$volume"
done
mkdir -p "$disks"
mv "$medium/Quillmar.002" "$medium/Quillmar.003" "$disks/"

# insert_disk N: volume N appears in the medium whole, as a disk does.
insert_disk() {
    local volume=Quillmar.00$1
    cp "$disks/$volume" "$medium/$volume.part"
    mv "$medium/$volume.part" "$medium/$volume"
    qk_signal "disk-$1-inserted"
}
qk_on_signal insert-disk-2 insert_disk 2
qk_on_signal insert-disk-3 insert_disk 3
status=0
qk_drive install_disks "$medium/SetupDisk3.exe" || status=$?
qk_stop_watchers
[ "$status" = 0 ] || qk_fail "the installation from three disks"
qk_end
dest=$(qk_c_dir 'C:\Program Files\Quillmark')
qk_expect_installed "$dest"

# Cancel in the prompt for disk 2: the clean-up leaves nothing in a new destination.
rm -rf "$dest" "$medium/Quillmar.002" "$medium/Quillmar.003" "$(qk_c_dir 'C:\windows\help')/Quillmark.Hlp"
qk_drive install_disk_cancel "$medium/SetupDisk3.exe" || qk_fail "Cancel in the disk prompt"
qk_end
qk_expect_nothing_installed "$dest"
echo "install_disks: passed"
