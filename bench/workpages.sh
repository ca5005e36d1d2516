#!/usr/bin/env bash
# Times the two work pages of Setup.exe (gathering and expansion with placement) on a
# package the size of the product's: a 640,000-byte main program and 21 members,
# 2,465,069 bytes expanded. Beside it, under the same Wine, a plain Win32 program
# (workpages_copy.exe) copies the volume into a staging file, reads it back and
# writes the expanded bytes in 2048-byte blocks. Prints both and their ratio (the
# goal: within 3x). The pages' time is read from qkdrive's step log: from the wait
# for "Please Stand By..." to the "Program Group" page.
#
#   bash bench/workpages.sh [RUNS]      (default 3; needs both build trees)
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
export QK_BUILD_WIN32=${QK_BUILD_WIN32:-$root/build/win32}
export QK_BUILD_NATIVE=${QK_BUILD_NATIVE:-$root/build/native}
. "$root/tests/e2e/lib.sh"
. "$root/tests/e2e/medium.sh"
qk_e2e_begin bench_workpages

# The package: bytes of a linear congruential generator, one run with a mix of
# table-like and noisy stretches so that it compresses about as a program does.
product=$QK_WORK/product
mkdir -p "$product"
make_file() {
    perl -e 'my ($size, $seed) = @ARGV; binmode STDOUT; my $out = "";
             while (length($out) < $size) {
                 my $mask = ((length($out) >> 12) % 3 == 0) ? 255 : 15;
                 $seed = ($seed * 1103515245 + 12345) & 0x7fffffff;
                 $out .= chr(((($seed >> 16) & $mask) + 48) & 255);
             }
             print substr($out, 0, $size);' "$1" "$2" >"$3"
}
make_file 640000 1 "$product/Quillmark.Exe"
: >"$product/members.txt"
remaining=$((2465069 - 640000))
for i in $(seq 1 21); do
    size=$((i < 21 ? 86000 : remaining))
    remaining=$((remaining - size))
    make_file "$size" $((i + 1)) "$product/Member$i.Dat"
    echo "Member$i.Dat" >>"$product/members.txt"
done
"$QK_QKPACK" -q --setup "$QK_SETUP_EXE" --main "$product/Quillmark.Exe" -o "$QK_WORK/medium" \
    --members "$product" --order "$product/members.txt" --no-uninstaller
packed=$(stat -c %s "$QK_WORK/medium/Quillmar.001")
cat "$product/Quillmark.Exe" $(sed "s|^|$product/|" "$product/members.txt") >"$QK_WORK/expanded.bin"
echo "package: 640000-byte main program, 21 members, $(stat -c %s "$QK_WORK/expanded.bin") bytes expanded, $packed bytes packed"

# Milliseconds from the start of the step `wait "Please Stand By..."` to the start of
# the step after `wait "Program Group"` in a qkdrive log.
pages_ms() {
    tr -d '\r' <"$1" | awk '
        /wait "Please Stand By\.\.\."/ { start = $1 }
        waiting { print $1 - start; exit }
        /wait "Program Group"/ { waiting = 1 }'
}

dest=$QK_DRIVE_C/bench
pages=() plain=()
for run in $(seq 1 "$runs"); do
    rm -rf "$(qk_winpath "$dest")" "$QK_DRIVE_C/PROGRAM FILES/QUILLMARK" "$QK_DRIVE_C/Program Files/QUILLMARK"
    qk_drive "$root/tests/scenarios/install_defaults.txt" "$QK_WORK/medium/Setup.exe" >/dev/null ||
        qk_fail "the installation of run $run"
    pages+=("$(pages_ms "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log")")
    mkdir -p "$dest"
    plain+=("$(wine "$QK_BUILD_WIN32/bench/workpages_copy.exe" "$(qk_winpath "$QK_WORK/medium/Quillmar.001")" \
        'C:\bench\Quillmar._QK' "$(qk_winpath "$QK_WORK/expanded.bin")" 'C:\bench\Quillmark.Exe' | tr -d '\r')")
    echo "run $run: work pages ${pages[-1]} ms, plain copy ${plain[-1]} ms"
done
qk_end

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
p=$(median "${pages[@]}") c=$(median "${plain[@]}")
awk -v p="$p" -v c="$c" 'BEGIN { printf "median: work pages %d ms, plain copy %.1f ms, ratio %.1fx (goal: within 3x)\n", p, c, p / c }'
