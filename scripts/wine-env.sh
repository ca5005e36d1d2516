# Sourced by the scripts that run Windows programs: a Wine prefix of the build tree
# (never the user's own), quiet Wine, and a display.
QK_ROOT=${QK_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
export WINEPREFIX=${WINEPREFIX:-$QK_ROOT/build/wineprefix}
# A prefix that no program runs in: tests start from private copies of it.
QK_WINE_TEMPLATE=${QK_WINE_TEMPLATE:-$QK_ROOT/build/wine-template}

# Creates the prefix once; later calls return at once. Concurrent callers wait for
# the one that creates it.
qk_wine_prefix_ready() {
    local prefix=${1:-$WINEPREFIX}
    [ -f "$prefix/system.reg" ] && return 0
    mkdir -p "$(dirname "$prefix")"
    (
        flock 8
        if [ ! -f "$prefix/system.reg" ]; then
            mkdir -p "$prefix"
            WINEPREFIX=$prefix wineboot -i >/dev/null 2>&1 || true
            # Unmanaged windows: with no window manager on the virtual display, Wine
            # would wait 2 s for one each time a captioned window is hidden.
            WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
                >/dev/null 2>&1 || true
            # The faces the pages and the backdrop ask for, by their metric-compatible
            # stand-ins from fonts-liberation.
            local face
            for face in 'Times New Roman=Liberation Serif' 'Arial=Liberation Sans'; do
                WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
                    /v "${face%%=*}" /d "${face#*=}" /f >/dev/null 2>&1 || true
            done
            WINEPREFIX=$prefix wineserver -w
        fi
    ) 8>"$prefix.lock"
}

# Makes DEST a private prefix, a copy of the template, for one test with its own
# wineserver. The Wine binaries of the template (about 570 MB of dll, exe and the
# like under windows/system32 and windows/winsxs, which no test writes) are
# hard links; every other file, the registry and the help directory included, is
# a copy of its own.
qk_wine_prefix_clone() {
    local dest=$1
    qk_wine_prefix_ready "$QK_WINE_TEMPLATE"
    rm -rf "$dest"
    cp -al "$QK_WINE_TEMPLATE" "$dest"
    find "$dest" -type f \
        ! \( \( -path '*/drive_c/windows/system32/*' -o -path '*/drive_c/windows/winsxs/*' \) \
             \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.nls' -o -iname '*.vxd' \
                -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' -o -iname '*.ax' \) \) \
        -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f"; done' sh {} +
}
