#!/usr/bin/env bash
# Builds everything: the native tree (clang, AddressSanitizer and UBSan, with the
# fuzz targets) in build/native, the 32-bit Windows tree in build/win32, and the
# native tools optimised without sanitizers, for users, in build/release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
jobs=$(nproc)

# One build at a time in these trees, whoever starts it.
mkdir -p "$root/build"
exec 9>"$root/build/.build.lock"
flock 9

# Each tree is configured every time, so that an option changed here reaches a tree
# made before; with nothing changed that takes about a second.
cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQK_SANITIZE=ON -DQK_FUZZ=ON >/dev/null
cmake --build "$root/build/native" -j "$jobs"

# The Windows tree's end-to-end tests pack, read and damage media with the native
# tree's tools.
cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQK_NATIVE_BUILD_DIR="$root/build/native" >/dev/null
cmake --build "$root/build/win32" -j "$jobs"

# The tools as users run them: optimised, without sanitizers.
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build/release" -j "$jobs" --target qkpack qkunpack
