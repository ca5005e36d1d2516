#!/usr/bin/env bash
# Instructions per expanded byte of package/lzhuf beside the plain transcription
# (bench/lzhuf_plain.cpp), counted by callgrind: natively (build/release, clang) and
# as built in the Windows tree (i686 mingw, the Setup build's flags) under Wine. Each
# decode is counted alone, between client requests of qk_lzhuf_bench --count, on the
# benchmark's classes at a quarter of their size. The counts do not depend on the
# machine's load or on where the linker puts the code; the clock does (qk_lzhuf_bench).
# Usage: lzhuf_instructions.sh [class...]   (every class when none is named)
# Takes about three minutes natively and four under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qk-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs the command under callgrind, each decode's count into a file of its own.
count() {
    local name=$1
    shift
    valgrind --tool=callgrind --instr-atstart=no --trace-children=yes --trace-children-skip='*wineserver*' \
        --callgrind-out-file="$work/$name.%p" "$@" >"$work/$name.out" 2>"$work/$name.log" || {
        cat "$work/$name.out" "$work/$name.log" >&2
        return 1
    }
}

# The table from the dumps: per class, instructions per byte and the plain
# transcription's count over each decoder's, beside the speed goal; and the one-byte
# calls alone, with no decoding (the least that LzhExpand's count can be).
table() {
    cat "$work/$1".* 2>/dev/null | awk '
        /^desc: Trigger: Client Request: / { split(substr($0, 32), f, " "); key = f[1] " " f[2]; bytes[f[1]] = f[3]; next }
        /^totals: / && key != "" { count[key] = $2; key = ""; next }
        END {
            split("text program mix zeros runs random", order, " ")
            goal1["text"] = 1.2; goal1["mix"] = 1.2; goal2["text"] = 1.3; goal2["mix"] = 1.3
            printf "%-8s %9s %8s | %9s %-22s | %9s %-22s | %s\n", "class", "bytes", "plain", "LzhExpand", "  plain over it, goal", "Blocks", "  plain over it, goal", "calls alone"
            for (k = 1; k <= 6; ++k) {
                c = order[k]
                if (!(c " plain" in count)) continue
                p = count[c " plain"] / bytes[c]; e = count[c " LzhExpand"] / bytes[c]; b = count[c " LzhExpandBlocks"] / bytes[c]
                g1 = (c in goal1) ? goal1[c] : 1.0; g2 = (c in goal2) ? goal2[c] : 1.0
                a = count[c " calls"] / bytes[c]
                printf "%-8s %9d %8.2f | %9.2f %5.2fx %-5s %.1fx       | %9.2f %5.2fx %-5s %.1fx       | %6.2f %5.2fx\n", c, bytes[c], p, e, p / e, (p / e >= g1 ? ">=" : "BELOW"), g1, b, p / b, (p / b >= g2 ? ">=" : "BELOW"), g2, a, p / a
            }
        }'
}

cmake --build "$root/build/release" -j 8 --target qk_lzhuf_bench >/dev/null
count native "$root/build/release/bench/qk_lzhuf_bench" --count "$@"
echo "Instructions per expanded byte (callgrind), x86-64 build (build/release, clang);"
echo "yardstick: the plain transcription (bench/lzhuf_plain.cpp); the goals are the clock's (qk_lzhuf_bench),"
echo "beside the counts for comparison: fewer instructions need not be less time"
table native

if [ -f "$root/build/win32/CMakeCache.txt" ]; then
    (flock 8 && cmake --build "$root/build/win32" -j 6 --target qk_lzhuf_bench >/dev/null) 8>"$root/build/.build.lock"
    . "$root/scripts/wine-env.sh"
    export WINEPREFIX=$work/prefix
    qk_wine_prefix_clone "$WINEPREFIX"
    count win32 wine "$root/build/win32/bench/qk_lzhuf_bench.exe" --count "$@"
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    echo
    echo "Instructions per expanded byte (callgrind), i686 build of the Windows tree (mingw, -O3 -DNDEBUG),"
    echo "under Wine; yardstick: the plain transcription (bench/lzhuf_plain.cpp)"
    table win32
else
    echo "(no Windows tree in build/win32: scripts/build.sh makes it, for the i686 counts)"
fi
