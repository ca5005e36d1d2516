#!/usr/bin/env bash
# A few points of the in-process sweep of the Wine tests (workpages_test.cpp), through
# the real windows: a reinstall with SetupFaults.exe, the setup program whose file
# layer fails its Nth operation or ends the process there (QK_FILE_FAULT). A failed
# move is named in the box, and Cancel leaves the earlier installation byte for byte;
# after a run killed during the commit, the next run recovers the destination to the
# earlier installation or the new one before anything else.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
. "$QK_ROOT/tests/e2e/integration_lib.sh"
qk_e2e_begin install_faults
dest_path='C:\PROGRAM FILES\QUILLMARK'
faulty=$QK_BUILD_WIN32/tests/SetupFaults.exe
qk_make_medium "$QK_WORK/sample" --setup "$faulty"
setup=$QK_WORK/sample/SetupFaults.exe

product_snapshot() {
    local folder
    for folder in "$dest" "$help"; do
        (cd "$folder" && find . -mindepth 1 -type f -exec md5sum {} + | LC_ALL=C sort)
    done
}

# The earlier version (changed members), then the number of file operations of a
# sound reinstall over it; the commit's moves, then the deletion of the backups and
# of the journal, are its last operations.
qk_install_earlier_version Quillmark.Exe README.TXT Thesaurus.Dat
dest=$(qk_c_dir "$dest_path")
help=$(qk_c_dir 'C:\windows\help')
earlier=$(product_snapshot)
cp -a "$dest" "$QK_WORK/earlier_dest"
cp -a "$help" "$QK_WORK/earlier_help"
# The faulty runs end before the shortcut and the uninstall entry: the earlier
# installation is back once its folders are.
install_earlier() {
    rm -rf "$dest" "$help"
    cp -a "$QK_WORK/earlier_dest" "$dest"
    cp -a "$QK_WORK/earlier_help" "$help"
}
QK_FILE_FAULT="count:$(qk_winpath "$QK_WORK/count")" qk_drive install_defaults "$setup" ||
    qk_fail "the sound reinstall with $setup"
qk_end
fresh=$(product_snapshot)
operations=$(tr -d '\r' <"$QK_WORK/count")
echo "a sound reinstall: $operations file operations"

# One failing move of the commit: the box, Cancel, the earlier installation.
install_earlier
QK_FILE_FAULT="fail:$((operations - 30))" qk_drive --set "box=The file $dest_path\\" install_box_cancel "$setup" || qk_fail "the box of a failing move"
qk_end
[ "$(product_snapshot)" = "$earlier" ] || qk_fail "a failing move and Cancel changed the earlier installation"

# Killed in the commit, in its moves and in the deletion of the backups: the next run
# of Setup recovers before the License page, where it is cancelled; or the uninstaller
# recovers before it asks whether to remove the product (No).
for back in 45 10; do
    for next in setup uninstaller; do
        install_earlier
        QK_FILE_FAULT="kill:$((operations - back))" qk_drive install_killed "$setup" ||
            qk_fail "the run killed at operation $((operations - back))"
        qk_end
        if [ "$next" = setup ]; then
            qk_drive install_recover_cancel "$setup" || qk_fail "the run of Setup after the killed one"
        else
            qk_drive integration_uninstall_no "$dest/UnInstal.Exe" || qk_fail "the uninstaller after the killed run"
        fi
        qk_end
        now=$(product_snapshot)
        if [ "$now" = "$earlier" ]; then
            echo "killed at operation $((operations - back)) of $operations, then $next: the earlier installation"
        elif [ "$now" = "$fresh" ]; then
            echo "killed at operation $((operations - back)) of $operations, then $next: the new installation"
        else
            diff <(echo "$earlier") <(echo "$now") >&2 || true
            qk_fail "killed at operation $((operations - back)), then $next: neither installation"
        fi
    done
done
echo "install_faults: passed"
