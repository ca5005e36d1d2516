#!/usr/bin/env bash
# The main job: set up the machine, build everything, pack the sample product into an
# installation medium (out/medium) and run Setup.exe under Wine through a whole
# installation, answering every page with its default. Without a display it uses a
# virtual one. A screenshot of each page is saved in out/shots; the installation
# goes into a Wine prefix of its own, out/wineprefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/out

bash "$root/scripts/build.sh"

export WINEPREFIX=$out/wineprefix
. "$root/scripts/wine-env.sh"
. "$root/scripts/display.sh"
qk_display_ready
trap qk_stop_display EXIT
if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
qk_wine_prefix_ready

QK_BUILD_WIN32=$root/build/win32
QK_BUILD_NATIVE=$root/build/native
# The optimised tools, as a user runs them.
QK_QKPACK=$root/build/release/tools/qkpack/qkpack
QK_QKUNPACK=$root/build/release/tools/qkunpack/qkunpack
QK_SETUP_EXE=$QK_BUILD_WIN32/setup/Setup.exe
qk_fail() { echo "demo: $*" >&2; exit 1; }
. "$root/tests/e2e/medium.sh"

echo "== packing the sample product into out/medium"
rm -rf "$out/medium" "$out/shots"
mkdir -p "$out/shots"
qk_make_medium "$out/medium"
"$QK_QKUNPACK" list "$out/medium/Setup.exe"

echo "== installing under Wine (display $DISPLAY)"
wine "$QK_BUILD_WIN32/tools/qkdrive/qkdrive.exe" --shots "$(winepath -w "$out/shots")" \
    "$(winepath -w "$root/tests/scenarios/demo_install.txt")" -- "$(winepath -w "$out/medium/Setup.exe")"

# The installed program was started by the last answer; show it too, once its
# window is on the screen.
timeout 30 xdotool search --sync --onlyvisible --name '^Quillmark$' >/dev/null 2>&1 || true
sleep 0.5
import -window root "$out/shots/6-started.png" 2>/dev/null || true
for shot in "$out/shots"/*.bmp; do
    convert "$shot" "${shot%.bmp}.png" && rm "$shot"
done
wineserver -k 2>/dev/null || true

# The destination field upper-cases what it holds, so the folder is QUILLMARK.
installed=$(find "$WINEPREFIX/drive_c/Program Files" -maxdepth 1 -iname quillmark -print -quit)
echo "== installed in C:\\Program Files\\Quillmark:"
ls -l "$installed"
echo "== screenshots in out/shots:"
ls "$out/shots"
