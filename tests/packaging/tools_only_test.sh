#!/usr/bin/env bash
# The tools alone: a fresh tree with BUILD_TESTING=OFF and GoogleTest hidden builds
# qkpack and qkunpack, cmake --install puts them into a prefix, and they run.
#   tools_only_test.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: the tools-only tree does not configure" >&2; exit 1; }
cmake --build "$work/build" -j 4 --target qkpack qkunpack >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log"; echo "FAIL: the tools-only tree does not build" >&2; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for tool in qkpack qkunpack; do
    [ "$("$work/prefix/bin/$tool" --version)" = "$tool 1.0.0" ] || { echo "FAIL: installed $tool does not run" >&2; exit 1; }
done
rm -rf "$work"
