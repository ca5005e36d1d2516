#!/usr/bin/env bash
# Times the two work pages of Setup.exe (gathering and expansion with placement), under
# Wine, as the i686 Setup build runs, against yardsticks named beside each figure.
#
# 1. The pages' growing part. Two packages are installed with every default, in turn in
#    every run: one the size of the product's (a 640,000-byte main program and 21
#    members, 2,465,069 bytes expanded) and one of eight times its bytes. The pages are
#    timed from the OK on the agreement to the "Program Group" page (qkdrive's step
#    log); the slope between the two sizes (ms per expanded MB) is what grows with the
#    package, and the time the line gives at size 0 the fixed part. The yardstick is a
#    plain Win32 program (workpages_copy.exe) on the same volumes: a plain copy (the
#    volume into a staging file, read back, the expanded bytes written, 64 KiB a call)
#    plus the plain transcription of the decoding algorithm (bench/lzhuf_plain, memory
#    to memory, no callbacks); its slope is taken the same way, and that of the copy
#    plus the bare decode (LzhExpand, memory to memory through the one-byte callbacks)
#    beside it. Goal: the pages' slope at most 1.3x the yardstick's. The pages' destination is a folder in
#    memory (/dev/shm, linked in as C:\Program Files\Quillmark), where the flush of the
#    all-or-nothing placement costs nothing, so that the slope is the pages' own work
#    and not the shared disk's; a third installation of each size on the disk shows what
#    the flush adds there. A package of a few bytes gives the fixed cost directly, and
#    one more installation of it under Wine's dialog trace each page's own.
# 2. The decode through Setup.exe's reader and writer beside the bare decode, on the
#    20 MB mix of the decoder benchmark (workpages_decode.exe). Goal: at most 15 % more.
# 3. On the product-size package: the CRC-32 of the integrity record (goal: under 5 % of
#    the pages' time), and what the all-or-nothing placement costs on the disk beyond
#    the plainest direct placement of the same members (goal: under 10 % of the pages'
#    time), into an empty folder and over the files it placed.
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
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# The package: bytes of a linear congruential generator, one run with a mix of
# table-like and noisy stretches so that it compresses about as a program does.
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
# Packs folder $1 (Quillmark.Exe and the members of members.txt) into medium $2.
pack() {
    "$QK_QKPACK" -q --setup "$QK_SETUP_EXE" --main "$1/Quillmark.Exe" -o "$2" \
        --members "$1" --order "$1/members.txt" --no-uninstaller
    cat "$1/Quillmark.Exe" $(sed "s|^|$1/|" "$1/members.txt") >"$2.expanded"
}
# A package of a few bytes, for the fixed cost of the pages.
tiny=$QK_WORK/tiny
mkdir -p "$tiny"
make_program 100 1 "$tiny/Quillmark.Exe"
make_file 100 2 "$tiny/Member1.Dat"
echo Member1.Dat >"$tiny/members.txt"
pack "$tiny" "$QK_WORK/tiny-medium"

small=$QK_WORK/small large=$QK_WORK/large
mkdir -p "$small" "$large"
make_program 640000 1 "$small/Quillmark.Exe"
: >"$small/members.txt"
remaining=$((2465069 - 640000))
for i in $(seq 1 21); do
    size=$((i < 21 ? 86000 : remaining))
    remaining=$((remaining - size))
    make_file "$size" $((i + 1)) "$small/Member$i.Dat"
    echo "Member$i.Dat" >>"$small/members.txt"
done
# The large package: each file eight times over. The decoder's window is 4096 bytes,
# so a repeat a file's length back compresses as fresh bytes of the same kind would.
cp "$small/members.txt" "$large/"
for file in Quillmark.Exe $(cat "$small/members.txt"); do
    for k in 1 2 3 4 5 6 7 8; do cat "$small/$file"; done >"$large/$file"
done
pack "$small" "$QK_WORK/small-medium"
pack "$large" "$QK_WORK/large-medium"
expanded_bytes() { stat -c %s "$QK_WORK/$1-medium.expanded"; }
for p in small large; do
    echo "package $p: $(expanded_bytes "$p") bytes expanded, $(stat -c %s "$QK_WORK/$p-medium/Quillmar.001")" \
        "bytes packed, a main program and 21 members"
done

# Milliseconds from the OK on the agreement (the `press` after `wait "License
# Agreement"`) to the start of the step after `wait "Program Group"` in a qkdrive log.
pages_ms() {
    tr -d '\r' <"$1" | awk '
        licence && /: press / { start = $1; licence = 0 }
        /wait "License Agreement"/ { licence = 1 }
        waiting { print $1 - start; exit }
        /wait "Program Group"/ { waiting = 1 }'
}

# The product's folder, C:\Program Files\Quillmark: on the disk, or a link to a folder
# in memory. Either way empty before each installation, over no earlier one.
product_dir=$QK_DRIVE_C/Program\ Files/Quillmark
memory_dir=/dev/shm/qk-bench-workpages-$$
place_product() {
    rm -rf "$product_dir" "$QK_DRIVE_C/PROGRAM FILES/QUILLMARK" "$QK_DRIVE_C/Program Files/QUILLMARK" "$memory_dir"
    if [ "$1" = memory ]; then
        mkdir -p "$memory_dir"
        ln -s "$memory_dir" "$product_dir"
    fi
}

# Installs medium $1 with every default into the product's folder placed as $2 (memory
# or disk); qkdrive's log is $QK_WORK/qkdrive-$QK_DRIVE_RUNS.log after it.
drive_install() {
    place_product "$2"
    qk_drive "$root/tests/scenarios/bench_workpages.txt" "$1/Setup.exe" >/dev/null ||
        qk_fail "the installation of $(basename "$1")"
}

# Installs medium $1 into $2; prints the pages' milliseconds.
install_ms() {
    drive_install "$@"
    pages_ms "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log"
}

# Each work page's own fixed cost, from Wine's dialog trace of an installation of a few
# bytes: from the creation of the page (its template read) to its EndDialog, for the
# third and fourth dialogs of the run (the gathering and the expansion page). Prints
# the two in milliseconds.
page_costs_ms() {
    WINEDEBUG=+timestamp,+dialog drive_install "$QK_WORK/tiny-medium" memory
    tr -d '\r' <"$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log" | awk -F: '
        /:trace:dialog:DIALOG_CreateIndirect/ { made[++pages] = $1; ended = 0 }
        /:trace:dialog:EndDialog/ && !ended { end[pages] = $1; ended = 1 }
        END { printf "%.0f %.0f\n", 1000 * (end[3] - made[3]), 1000 * (end[4] - made[4]) }'
}

declare -a small_ms large_ms disk_small disk_large fixed gathering expansion
declare -a copy_small copy_large bare_small bare_large plain_small plain_large crc through direct fresh over
for run in $(seq 1 "$runs"); do
    small_ms+=("$(install_ms "$QK_WORK/small-medium" memory)")
    large_ms+=("$(install_ms "$QK_WORK/large-medium" memory)")
    disk_small+=("$(install_ms "$QK_WORK/small-medium" disk)")
    disk_large+=("$(install_ms "$QK_WORK/large-medium" disk)")
    fixed+=("$(install_ms "$QK_WORK/tiny-medium" memory)")
    read -r g e < <(page_costs_ms)
    gathering+=("$g") expansion+=("$e")
    place_product disk
    mkdir -p "$memory_dir"
    folder=$(qk_winpath "$memory_dir")
    rm -rf "$QK_DRIVE_C/bench"
    mkdir -p "$QK_DRIVE_C/bench/direct" "$QK_DRIVE_C/bench/placed"
    read -r c b l k t pd pf po < <(wine "$QK_BUILD_WIN32/bench/workpages_copy.exe" \
        "$(qk_winpath "$QK_WORK/small-medium/Quillmar.001")" "$folder\\Quillmar._QK" \
        "$(qk_winpath "$QK_WORK/small-medium.expanded")" 'C:\bench\Quillmark.Exe' \
        "$(qk_winpath "$QK_WORK/small-medium/Setup.exe")" | tr -d '\r')
    copy_small+=("$c") bare_small+=("$b") plain_small+=("$l") crc+=("$k") through+=("$t") direct+=("$pd") fresh+=("$pf") over+=("$po")
    read -r c b l k t < <(wine "$QK_BUILD_WIN32/bench/workpages_copy.exe" \
        "$(qk_winpath "$QK_WORK/large-medium/Quillmar.001")" "$folder\\Quillmar._QK" \
        "$(qk_winpath "$QK_WORK/large-medium.expanded")" "$folder\\Quillmark.Exe" | tr -d '\r')
    copy_large+=("$c") bare_large+=("$b") plain_large+=("$l")
    rm -rf "$memory_dir"
    echo "run $run: pages ${small_ms[-1]} and ${large_ms[-1]} ms in memory, ${disk_small[-1]} and" \
        "${disk_large[-1]} ms on the disk, a few bytes ${fixed[-1]} ms (gathering page $g ms, expansion page" \
        "$e ms); plain copy ${copy_small[-1]} and ${copy_large[-1]} ms, plain transcription ${plain_small[-1]}" \
        "and ${plain_large[-1]} ms, bare decode ${bare_small[-1]} and ${bare_large[-1]} ms; CRC-32 ${crc[-1]} ms, reader and writer ${through[-1]} ms, direct placement" \
        "${direct[-1]} ms, all-or-nothing placement ${fresh[-1]} ms (over the placed files ${over[-1]} ms)"
done
place_product disk
mkdir -p "$memory_dir"
decode_report=$(wine "$QK_BUILD_WIN32/bench/workpages_decode.exe" "$(qk_winpath "$memory_dir")" | tr -d '\r')
rm -rf "$memory_dir"
qk_end

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s-%s", v[1], v[NR] }'; }
# The slope in ms per MB (2^20 bytes) of each run, from two lists of milliseconds at the
# two sizes, and the time the line gives at size 0, one run a line: "slope fixed".
mb_small=$(awk -v b="$(expanded_bytes small)" 'BEGIN { print b / 1048576 }')
mb_large=$(awk -v b="$(expanded_bytes large)" 'BEGIN { print b / 1048576 }')
slopes() {
    local -n at_small=$1 at_large=$2
    for i in "${!at_small[@]}"; do
        awk -v s="${at_small[i]}" -v l="${at_large[i]}" -v ms="$mb_small" -v ml="$mb_large" \
            'BEGIN { slope = (l - s) / (ml - ms); printf "%.2f %.1f\n", slope, s - slope * ms }'
    done
}
declare -a yard_small yard_large bare_yard_small bare_yard_large
sum() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }
for i in "${!copy_small[@]}"; do
    yard_small+=("$(sum "${copy_small[i]}" "${plain_small[i]}")")
    yard_large+=("$(sum "${copy_large[i]}" "${plain_large[i]}")")
    bare_yard_small+=("$(sum "${copy_small[i]}" "${bare_small[i]}")")
    bare_yard_large+=("$(sum "${copy_large[i]}" "${bare_large[i]}")")
done
mapfile -t page_line < <(slopes small_ms large_ms)
mapfile -t disk_line < <(slopes disk_small disk_large)
mapfile -t yard_line < <(slopes yard_small yard_large)
mapfile -t bare_line < <(slopes bare_yard_small bare_yard_large)
page_slope=() page_fixed=() disk_slope=() disk_fixed=() yard_slope=() bare_slope=() ratio=() bare_ratio=()
for i in "${!page_line[@]}"; do
    read -r s f <<<"${page_line[i]}"; page_slope+=("$s") page_fixed+=("$f")
    read -r s f <<<"${disk_line[i]}"; disk_slope+=("$s") disk_fixed+=("$f")
    read -r s f <<<"${yard_line[i]}"; yard_slope+=("$s")
    ratio+=("$(awk -v p="${page_slope[i]}" -v y="$s" 'BEGIN { printf "%.2f", p / y }')")
    read -r s f <<<"${bare_line[i]}"; bare_slope+=("$s")
    bare_ratio+=("$(awk -v p="${page_slope[i]}" -v y="$s" 'BEGIN { printf "%.2f", p / y }')")
done

p=$(median "${small_ms[@]}") f=$(median "${fixed[@]}") k=$(median "${crc[@]}")
pd=$(median "${direct[@]}") pf=$(median "${fresh[@]}") po=$(median "${over[@]}")
r=$(median "${ratio[@]}")
echo
echo "medians of $runs runs (low-high); MB are 2^20 bytes; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "The pages' growing part, between $mb_small and $mb_large MB expanded:"
echo "  pages in memory      $(median "${page_slope[@]}") ms/MB ($(spread "${page_slope[@]}")), fixed part" \
    "$(median "${page_fixed[@]}") ms ($(spread "${page_fixed[@]}"))"
echo "                       ($(median "${small_ms[@]}") and $(median "${large_ms[@]}") ms at the two sizes)"
echo "  yardstick            $(median "${yard_slope[@]}") ms/MB ($(spread "${yard_slope[@]}")): a plain copy" \
    "(64 KiB a call) plus the plain"
echo "                       transcription (bench/lzhuf_plain, memory to memory, no callbacks)"
echo "  copy and bare decode $(median "${bare_slope[@]}") ms/MB ($(spread "${bare_slope[@]}")): the plain copy" \
    "plus LzhExpand, memory to"
echo "                       memory through the one-byte callbacks; the pages' slope is" \
    "$(median "${bare_ratio[@]}")x ($(spread "${bare_ratio[@]}")) this"
echo "  pages on the disk    $(median "${disk_slope[@]}") ms/MB ($(spread "${disk_slope[@]}")), fixed part" \
    "$(median "${disk_fixed[@]}") ms ($(spread "${disk_fixed[@]}")):"
echo "                       in memory plus what the flush of the all-or-nothing placement costs on the disk"
echo "  a few bytes          $f ms ($(spread "${fixed[@]}")): the fixed cost of the pages, in memory"
echo "    gathering page     $(median "${gathering[@]}") ms ($(spread "${gathering[@]}")), traced, from its" \
    "creation to its EndDialog"
echo "    expansion page     $(median "${expansion[@]}") ms ($(spread "${expansion[@]}")), likewise"
# Another program's use of the shared processors only ever adds to a run, so the
# fastest run at each size is the least disturbed one.
least() { printf '%s\n' "$@" | sort -g | head -1; }
awk -v ps="$(least "${small_ms[@]}")" -v pl="$(least "${large_ms[@]}")" -v ys="$(least "${yard_small[@]}")" \
    -v yl="$(least "${yard_large[@]}")" -v ms="$mb_small" -v ml="$mb_large" 'BEGIN {
    p = (pl - ps) / (ml - ms); y = (yl - ys) / (ml - ms)
    printf "  fastest runs         pages %.2f ms/MB, fixed part %.1f ms; yardstick %.2f ms/MB: %.2fx\n", p,
        ps - p * ms, y, p / y }'
awk -v r="$r" -v lo="$(spread "${ratio[@]}")" 'BEGIN {
    printf "the pages'"'"' slope is %.2fx the yardstick'"'"'s (%s, run by run; goal: at most 1.3x): %s\n", r, lo,
        r <= 1.3 ? "met" : "MISSED" }'
echo
echo "On the product-size package (the pages in memory):"
echo "  CRC-32               $k ms ($(spread "${crc[@]}")): the integrity record's, over the expanded bytes"
echo "  reader and writer    $(median "${through[@]}") ms ($(spread "${through[@]}")) beside the bare decode's" \
    "$(median "${bare_small[@]}") ms ($(spread "${bare_small[@]}"))"
echo "  direct placement     $pd ms ($(spread "${direct[@]}")): the yardstick, each member written at its" \
    "target, on the disk"
echo "  all or nothing       $pf ms ($(spread "${fresh[@]}")) into an empty folder, $po ms" \
    "($(spread "${over[@]}")) over the files it placed:"
echo "                       temporary files flushed, the journal, the moves, the backups deleted"
awk -v p="$p" -v k="$k" 'BEGIN { printf "the CRC-32 is %.1f %% of the pages (goal: under 5 %%): %s\n",
    100 * k / p, 100 * k / p < 5 ? "met" : "MISSED" }'
awk -v p="$(median "${disk_small[@]}")" -v d="$pd" -v f="$pf" -v o="$po" 'BEGIN {
    printf "the all-or-nothing placement costs %.0f ms beyond the direct one into an empty folder, %.1f %%", f - d,
        100 * (f - d) / p
    printf " of the pages on the disk (goal: under 10 %%): %s\n", 100 * (f - d) / p < 10 ? "met" : "MISSED"
    printf "over the files it placed (a reinstall: the backups moved and deleted besides) %.0f ms, %.1f %%\n",
        o - d, 100 * (o - d) / p }'
echo
echo "The fixed cost is what an installation of a few bytes spends from the agreement's OK to the"
echo "Program Group page. Nearly all of it is Wine making, showing, hiding and destroying the modal"
echo "pages that the sequence of pages fixes (each work page from its template, its centring, the"
echo "queue drain before the job that paints it and the backdrop, its EndDialog and destruction);"
echo "the work itself is a few milliseconds."
echo
echo "$decode_report"
