#!/usr/bin/env bash
# Where an installation comes from and where it goes:
#   - a medium on a read-only mount installs, since nothing writes to a volume
#     (skipped where this machine cannot mount: not root);
#   - the destination "C:QKTEST", a path relative to drive C's current directory,
#     installs into the full path of that directory, and the uninstall entry names
#     that full path.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
readonly=$QK_BUILD_WIN32/e2e/install_sources/readonly
umount "$readonly" 2>/dev/null || true
qk_e2e_begin install_sources
trap 'qk_status=$?; umount "$readonly" 2>/dev/null || true; (exit $qk_status); qk_e2e_finish' EXIT
qk_make_medium "$QK_WORK/sample"
key='HKLM\Software\microsoft\windows\currentversion\uninstall\Quillmark'

# --- a read-only medium ---------------------------------------------------------
mkdir -p "$readonly"
if mount --bind "$QK_WORK/sample" "$readonly" 2>/dev/null && mount -o remount,ro,bind "$readonly" 2>/dev/null; then
    if touch "$readonly/written" 2>/dev/null; then
        qk_fail "the read-only mount $readonly takes writes"
    fi
    qk_drive install_defaults "$readonly/Setup.exe" || qk_fail "the installation from a read-only medium"
    qk_end
    qk_expect_installed "$(qk_c_dir 'C:\Program Files\Quillmark')"
    umount "$readonly"
else
    umount "$readonly" 2>/dev/null || true
    echo "install_sources: read-only medium skipped: cannot mount here (mount --bind needs root)"
fi

# --- a destination relative to drive C's current directory ----------------------
scenario=$QK_WORK/relative.txt
cat >"$scenario" <<'SCENARIO'
wait "Destination Directory"
set-text 104 "C:QKTEST"
press 1
wait "License Agreement"
press 1
wait "Please Stand By..." 60
wait "Program Group" 300
press 1
wait Quillmark 60
expect-text-starts 65535 "Quillmark has been successfully installed."
press 7
expect-exit 0
SCENARIO
qk_drive "$scenario" "$QK_WORK/sample/Setup.exe" || qk_fail "the installation into C:QKTEST"
qk_end
command=$(qk_reg_query "$key" UnInstallString) || qk_fail "no UnInstallString in $key"
[[ $command =~ ^\"([A-Za-z]:\\.*QKTEST)\\UnInstal.Exe\"$ ]] ||
    qk_fail "the uninstall entry names '$command', not the full path of QKTEST"
full=${BASH_REMATCH[1]}
[ "${full:0:3}" = 'C:\' ] || qk_fail "QKTEST is not on drive C: $full"
qk_expect_installed "$(qk_c_dir "$full")"
echo "install_sources: C:QKTEST installed into $full"
echo "install_sources: passed"
