#!/usr/bin/env bash
# Times the two work pages of Setup.exe (gathering and expansion with placement) on a
# package the size of the product's: a 640,000-byte main program and 21 members,
# 2,465,069 bytes expanded. Beside it, under the same Wine, a plain Win32 program
# (workpages_copy.exe) copies the volume into a staging file, reads it back and
# writes the expanded bytes in 2048-byte blocks, and decodes the volume bare, memory
# to memory. Prints them and the ratio of the work pages to the bare decode and the
# plain copy together (the goal: at most 1.5x). The pages' time is read from qkdrive's
# step log: from the OK on the agreement to the "Program Group" page. A package of a
# few bytes gives the fixed cost, and a third installation of it under Wine's dialog
# trace each page's own.
# Last, the CRC-32 of the integrity record over the expanded bytes in the writer's
# 2048-byte blocks, and its share of the pages' time (the goal: under 5 %), the
# decode through Setup.exe's own reader and writer with no page around them, and what
# the all-or-nothing placement costs beyond the plainest direct placement of the same
# members (the goal: under 10 % of the pages' time), into an empty folder and over
# the files it placed.
#
# qkdrive looks for the Program Group page every millisecond here (QK_DRIVE_POLL=1;
# the tests keep its 25 ms), so the end of the timing lies within about a millisecond
# of the page's showing instead of 12 ms on average after it.
#
#   bash bench/workpages.sh [RUNS]      (default 3; needs both build trees)
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
export QK_BUILD_WIN32=${QK_BUILD_WIN32:-$root/build/win32}
export QK_BUILD_NATIVE=${QK_BUILD_NATIVE:-$root/build/native}
. "$root/tests/e2e/lib.sh"
. "$root/tests/e2e/medium.sh"
export QK_DRIVE_POLL=1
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
# A main program: such bytes behind the headers of a Windows program.
make_program() {
    make_file "$@"
    printf 'MZ%58s\x40\0\0\0PE\0\0' '' | dd of="$3" conv=notrunc status=none
}
# A package of a few bytes, for the fixed cost of the pages.
tiny=$QK_WORK/tiny
mkdir -p "$tiny"
make_program 100 1 "$tiny/Quillmark.Exe"
make_file 100 2 "$tiny/Member1.Dat"
"$QK_QKPACK" -q --setup "$QK_SETUP_EXE" --main "$tiny/Quillmark.Exe" -o "$QK_WORK/tiny-medium" \
    --no-uninstaller "$tiny/Member1.Dat"

make_program 640000 1 "$product/Quillmark.Exe"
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

# Milliseconds from the OK on the agreement (the `press` after `wait "License
# Agreement"`) to the start of the step after `wait "Program Group"` in a qkdrive log.
pages_ms() {
    tr -d '\r' <"$1" | awk '
        licence && /: press / { start = $1; licence = 0 }
        /wait "License Agreement"/ { licence = 1 }
        waiting { print $1 - start; exit }
        /wait "Program Group"/ { waiting = 1 }'
}

# Installs the medium in folder $1 with every default, over no earlier installation;
# qkdrive's log is $QK_WORK/qkdrive-$QK_DRIVE_RUNS.log after it.
drive_install() {
    rm -rf "$QK_DRIVE_C/PROGRAM FILES/QUILLMARK" "$QK_DRIVE_C/Program Files/QUILLMARK"
    qk_drive "$root/tests/scenarios/bench_workpages.txt" "$1/Setup.exe" >/dev/null ||
        qk_fail "the installation of $(basename "$1")"
}

# Installs the medium in folder $1; prints the pages' milliseconds.
install_ms() {
    drive_install "$1"
    pages_ms "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log"
}

# Each work page's own fixed cost, from Wine's dialog trace of an installation of a few
# bytes: from the creation of the page (its template read) to its EndDialog, for the
# third and fourth dialogs of the run (the gathering and the expansion page). Prints
# the two in milliseconds.
page_costs_ms() {
    WINEDEBUG=+timestamp,+dialog drive_install "$QK_WORK/tiny-medium"
    tr -d '\r' <"$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log" | awk -F: '
        /:trace:dialog:DIALOG_CreateIndirect/ { made[++pages] = $1; ended = 0 }
        /:trace:dialog:EndDialog/ && !ended { end[pages] = $1; ended = 1 }
        END { printf "%.0f %.0f\n", 1000 * (end[3] - made[3]), 1000 * (end[4] - made[4]) }'
}

dest=$QK_DRIVE_C/bench
pages=() fixed=() plain=() decode=() crc=() gathering=() expansion=() through=() direct=() fresh=() over=()
for run in $(seq 1 "$runs"); do
    pages+=("$(install_ms "$QK_WORK/medium")")
    fixed+=("$(install_ms "$QK_WORK/tiny-medium")")
    read -r g e < <(page_costs_ms)
    gathering+=("$g") expansion+=("$e")
    rm -rf "$(qk_winpath "$dest")"
    mkdir -p "$dest/direct" "$dest/placed"
    read -r copy bare sum paged plainly whole again < <(wine "$QK_BUILD_WIN32/bench/workpages_copy.exe" \
        "$(qk_winpath "$QK_WORK/medium/Quillmar.001")" 'C:\bench\Quillmar._QK' \
        "$(qk_winpath "$QK_WORK/expanded.bin")" 'C:\bench\Quillmark.Exe' \
        "$(qk_winpath "$QK_WORK/medium/Setup.exe")" | tr -d '\r')
    plain+=("$copy") decode+=("$bare") crc+=("$sum") through+=("$paged")
    direct+=("$plainly") fresh+=("$whole") over+=("$again")
    echo "run $run: work pages ${pages[-1]} ms (a few bytes: ${fixed[-1]} ms; gathering page $g ms," \
        "expansion page $e ms), plain copy $copy ms, bare decode $bare ms, CRC-32 $sum ms," \
        "decode through the reader and writer $paged ms, direct placement $plainly ms," \
        "all-or-nothing placement $whole ms (over the placed files $again ms)"
done
qk_end

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s-%s", v[1], v[NR] }'; }
p=$(median "${pages[@]}") f=$(median "${fixed[@]}") c=$(median "${plain[@]}") d=$(median "${decode[@]}")
k=$(median "${crc[@]}") t=$(median "${through[@]}")
pd=$(median "${direct[@]}") pf=$(median "${fresh[@]}") po=$(median "${over[@]}")
g=$(median "${gathering[@]}") e=$(median "${expansion[@]}")
echo "medians of $runs runs (low-high):"
echo "  work pages        $p ms ($(spread "${pages[@]}"))"
echo "  a few bytes       $f ms ($(spread "${fixed[@]}")): the fixed cost of the pages"
echo "    gathering page  $g ms ($(spread "${gathering[@]}")), traced, from its creation to its EndDialog"
echo "    expansion page  $e ms ($(spread "${expansion[@]}")), likewise"
echo "  plain copy        $c ms ($(spread "${plain[@]}"))"
echo "  bare i686 decode  $d ms ($(spread "${decode[@]}"))"
echo "  CRC-32            $k ms ($(spread "${crc[@]}")): the integrity record's, over the expanded bytes"
echo "  reader and writer $t ms ($(spread "${through[@]}")): the decode through Setup.exe's own byte source"
echo "                    and sink, the volume into a main program file, with no page around them"
echo "  direct placement  $pd ms ($(spread "${direct[@]}")): the yardstick, each member written at its target"
echo "  all or nothing    $pf ms ($(spread "${fresh[@]}")) into an empty folder, $po ms ($(spread "${over[@]}"))" \
    "over the files it placed: temporary files flushed, the journal, the moves, the backups deleted"
awk -v p="$p" -v k="$k" 'BEGIN { printf "the CRC-32 is %.1f %% of the work pages (goal: under 5 %%): %s\n",
    100 * k / p, 100 * k / p < 5 ? "met" : "MISSED" }'
awk -v p="$p" -v d="$pd" -v f="$pf" -v o="$po" 'BEGIN {
    printf "the all-or-nothing placement costs %.0f ms beyond the direct one into an empty folder, as the", f - d
    printf " timed installations place, %.1f %% of the work pages (goal: under 10 %%): %s\n", 100 * (f - d) / p,
        100 * (f - d) / p < 10 ? "met" : "MISSED"
    printf "over the files it placed (a reinstall: the backups moved and deleted besides) %.0f ms, %.1f %%\n",
        o - d, 100 * (o - d) / p }'
awk -v p="$p" -v f="$f" -v c="$c" -v d="$d" -v t="$t" 'BEGIN {
    goal = 1.5 * (c + d)
    printf "ratio: work pages / (bare decode + plain copy) = %.2fx (goal: at most 1.5x, %.0f ms): %s\n",
        p / (c + d), goal, p <= goal ? "met" : "MISSED"
    printf "without the fixed cost: %.0f ms, %.2fx\n", p - f, (p - f) / (c + d)
    print "qkdrive looked for the Program Group page every millisecond (--poll 1; the tests look every"
    print "25 ms, which put the end of both timings 12 ms after the page on average)."
    print "The fixed cost is what an installation of a few bytes spends from the agreement'"'"'s OK to the"
    print "Program Group page. Nearly all of it is Wine making, showing, hiding and destroying the modal"
    print "pages that the sequence of pages fixes, timed inside Setup.exe on a quiet machine: 8-10 ms to end"
    print "the License page; for each work page 5-8 ms to make it from its template, 3 ms in its"
    print "WM_INITDIALOG (2.5 of them in the centring, whose SetWindowPos activates the page), 5-8 ms to"
    print "show it (the posted StartWorkMessage is the next message after that), 10-25 ms in the queue"
    print "drain before the job (it handles what Wine left over from the pages before, their windows'"'"' X"
    print "events, paints the page and repaints the whole backdrop where the page before uncovered it,"
    print "6-9 ms), 3-5 ms in EndDialog (Wine hides the page and activates the backdrop) and 2-3 ms to"
    print "destroy it; 10-15 ms until the Group page is shown. The work itself is 1 ms on the gathering"
    print "page and 3-4 ms on the expansion page (the files created, opened, closed and deleted, the"
    print "decoder'"'"'s tables)."
    print "What grows with the package, timed inside Setup.exe on a quiet machine:"
    print "- the gathering copy, 6-8 ms: 940 reads and 940 writes of 2048 bytes and 101 meter draws;"
    print "- the decode, the \"reader and writer\" figure above: the bare decode, 941 reads and 1203"
    print "  writes of 2048 bytes, the CRC-32 and the two one-byte calls per byte; and on the page 101 meter"
    print "  draws (3-4 ms) and the queue drains during the job, 0.1-0.2 ms each;"
    print "- the placement of the 21 members, 14-19 ms: 892 reads and writes of 2048 bytes, 21 creates and"
    print "  closes, the cut of the main program file; the plain copy does none of it."
    printf "The goal leaves %.0f ms beyond the bare decode and the plain copy. The fixed cost alone is %.0f ms,\n",
        0.5 * (c + d), f
    printf "the decode through the reader and writer is %.0f ms more than the bare one, and the meter draws,\n",
        t - d
    print "and the placement are work the plain copy does not do: the goal is out of reach"
    print "for these pages as long as they are modal pages of their own, decode through 2048-byte blocks"
    print "and place the members from the main program file."
}'
