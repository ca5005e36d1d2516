#!/usr/bin/env bash
# Builds the benchmarks in build/release (clang, optimised, no sanitizers) and runs
# them over the fixed corpus. Instruction counts come from the kernel's performance
# counters; where those are missing the benchmark says so and prints times only.
# The decoder benchmark runs a second time as built in the Windows tree (i686, the
# Setup build's compiler and flags), under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
exec 9>"$root/build/.release.lock"
flock 9
if [ ! -f "$root/build/release/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$root/build/release" -j "$(nproc)" --target qk_codec_bench qk_pack_bench qk_qkpack_bench qk_lzhuf_bench
"$root/build/release/bench/qk_codec_bench" "$root"
echo
"$root/build/release/bench/qk_pack_bench" "$@"
echo
"$root/build/release/bench/qk_qkpack_bench"
echo
"$root/build/release/bench/qk_lzhuf_bench"
echo
if [ -f "$root/build/win32/CMakeCache.txt" ]; then
    (flock 8 && cmake --build "$root/build/win32" -j 6 --target qk_lzhuf_bench) 8>"$root/build/.build.lock"
    bash "$root/scripts/wine-run.sh" "$root/build/win32/bench/qk_lzhuf_bench.exe" | tr -d '\r'
else
    echo "(no Windows tree in build/win32: scripts/build.sh makes it, for the i686 decoder figures)"
fi
