# Sourced by the integration walks after lib.sh: the media of medium.sh, C:\ paths
# for programs inside the prefix, and snapshots of what an installation touches.
QK_PROBE=$QK_BUILD_WIN32/tests/integration_probe.exe
QK_UNINSTALL_KEY='HKLM\Software\microsoft\windows\currentversion\uninstall'

# An installed program knows its files by their C:\ paths, so a program inside the
# prefix's drive_c is started by its C:\ path rather than the Z:\ path of its Unix name.
qk_winpath() {
    local path drive_c
    path=$(realpath -m "$1")
    drive_c=$(realpath -m "$QK_DRIVE_C")
    if [[ $path == "$drive_c"/* ]]; then
        path=${path#"$drive_c"}
        printf 'C:%s\n' "${path//\//\\}"
    else
        printf 'Z:%s\n' "${path//\//\\}"
    fi
}

. "$QK_ROOT/tests/e2e/medium.sh"

# integration_snapshot FILE: every file and folder of drive_c with its size, then
# the uninstall key with its subkeys and values.
integration_snapshot() {
    (cd "$QK_DRIVE_C" && find . \( -type d -printf '%y %p\n' \) -o -printf '%y %s %p\n' | LC_ALL=C sort) >"$1"
    wine reg query "$QK_UNINSTALL_KEY" /s 2>/dev/null | tr -d '\r' >>"$1"
}

# integration_unixpath PATH: the Unix path of a C:\ path of the prefix, each part
# matched to the name on disk whatever its letter case, as Wine matches it.
integration_unixpath() {
    [[ $1 == [Cc]:\\* ]] || qk_fail "$1 is not on drive C:"
    local path=$QK_DRIVE_C part found parts
    IFS='\' read -ra parts <<<"${1:3}"
    for part in "${parts[@]}"; do
        [ -n "$part" ] || continue
        found=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null || true)
        path=${found:-$path/$part}
    done
    printf '%s\n' "$path"
}

# integration_programs_dir: the Programs folder of the Start menu, as a Unix path.
integration_programs_dir() {
    integration_unixpath "$(qk_reg_query 'HKCU\Software\microsoft\windows\currentversion\explorer\Shell Folders' Programs)"
}

# integration_uninstall_path: the uninstaller named by the entry's UnInstallString,
# as a Unix path.
integration_uninstall_path() {
    local command
    command=$(qk_reg_query "$QK_UNINSTALL_KEY\\Quillmark" UnInstallString) || qk_fail "no uninstall entry"
    [[ $command == \"*\" ]] || qk_fail "UnInstallString $command is not in quotation marks"
    integration_unixpath "${command:1:-1}"
}

# integration_wait_gone PATH: waits (up to a minute) until nothing is at PATH; the
# uninstaller's own file goes only after it has ended.
integration_wait_gone() {
    local i
    for i in $(seq 1 600); do
        [ -e "$1" ] || return 0
        sleep 0.1
    done
    qk_fail "$1 is still there"
}
