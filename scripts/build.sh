#!/usr/bin/env bash
# Builds everything: the native tree (clang, AddressSanitizer and UBSan, with the
# fuzz targets) in build/native, and the 32-bit Windows tree in build/win32.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
jobs=$(nproc)

# One build at a time in these trees, whoever starts it.
mkdir -p "$root/build"
exec 9>"$root/build/.build.lock"
flock 9

if [ ! -f "$root/build/native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQK_SANITIZE=ON -DQK_FUZZ=ON >/dev/null
fi
cmake --build "$root/build/native" -j "$jobs"

if [ ! -f "$root/build/win32/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$root/build/win32" -j "$jobs"
