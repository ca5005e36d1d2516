#!/usr/bin/env bash
# Runs a Windows executable under Wine in the build tree's own 32-bit prefix.
# Used by ctest as the emulator of the cross build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
qk_wine_prefix_ready
exec wine "$@"
