# Sourced by the installation tests (after lib.sh and medium.sh): checks of what an
# installation left in the destination and in the Windows help folder, and fresh
# copies of the sample medium for a test to damage.
# qk_c_dir 'C:\A\B': the Unix path of a folder on drive C of the test's prefix, each
# component matched without regard to case as Windows does (the Main page's edit
# field upper-cases what it shows, so the default folder is made as QUILLMARK).
qk_c_dir() {
    local rest=${1#[Cc]:\\} path=$QK_DRIVE_C part found
    local IFS='\\'
    for part in $rest; do
        found=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null)
        path=${found:-$path/$part}
    done
    printf '%s\n' "$path"
}

# qk_expect_installed DEST [HELP_DIR]: the main program and every member of the
# sample in place, byte for byte (help files in HELP_DIR, default the Windows help
# folder), the main program exactly as long as the first member's offset, and no
# staging file. UnInstal.Exe is installed with the member table appended to it.
qk_expect_installed() {
    local dest=$1 help=${2:-$(qk_c_dir 'C:\windows\help')} name placed
    qk_expect_same "$QK_PRODUCT/Quillmark.Exe" "$dest/Quillmark.Exe"
    qk_expect_no_file "$dest/Quillmar._QK"
    while IFS= read -r name; do
        case ${name^^} in
        *.HLP) placed=$help/$name ;;
        *) placed=$dest/$name ;;
        esac
        qk_expect_file "$placed"
        if [ "$name" = UnInstal.Exe ]; then
            cmp -s -n "$(stat -c %s "$QK_PRODUCT/$name")" "$QK_PRODUCT/$name" "$placed" ||
                qk_fail "$placed does not begin with the uninstaller as built"
        else
            qk_expect_same "$QK_PRODUCT/$name" "$placed"
        fi
    done < <(qk_member_names)
}

# qk_expect_nothing_installed DEST: no staging file, no main program file and no
# member in DEST, no help file either; and DEST itself is gone: the run made it, and
# the clean-up of an aborted or refused run removes it with what the run wrote.
qk_expect_nothing_installed() {
    local dest=$1 help name
    [ ! -e "$dest" ] || qk_fail "the destination folder $dest stays: $(ls -A "$dest" | tr '\n' ' ')"
    help=$(qk_c_dir 'C:\windows\help')
    qk_expect_no_file "$dest/Quillmar._QK"
    qk_expect_no_file "$dest/Quillmark.Exe"
    while IFS= read -r name; do
        qk_expect_no_file "$dest/$name"
        qk_expect_no_file "$help/$name"
    done < <(qk_member_names)
}

# qk_c_listing: every file and folder of drive C with its size, but the prefix's
# temporary folders, which Wine itself writes to; for "drive C exactly as before".
qk_c_listing() {
    (cd "$QK_DRIVE_C" && find . -path '*/[Tt]emp' -prune -o -printf '%p %s\n' | LC_ALL=C sort)
}

# qk_fresh_medium: $QK_WORK/medium, a fresh copy of the medium the test packed into
# $QK_WORK/sample with qk_make_medium.
qk_fresh_medium() {
    rm -rf "$QK_WORK/medium"
    cp -r "$QK_WORK/sample" "$QK_WORK/medium"
}

# qk_expect_fatal EXE DESTINATION REPORT_START: the walk to the fatal report with the
# destination typed on the Main page (tests/scenarios/install_fatal.txt).
qk_expect_fatal() {
    qk_drive --set "destination=$2" --set "report=$3" install_fatal "$1" || qk_fail "the report '$3'"
    qk_end
}

# qk_expect_refused SETUP.EXE WHAT REPORT_START: qkunpack calls the medium damaged and
# extracts nothing; Setup.exe ends in the fatal report beginning with REPORT_START
# (C:\PROGRAM FILES\QUILLMARK typed as the destination) and leaves drive C as it was.
qk_expect_refused() {
    local setup=$1 what=$2 report=$3 before
    "$QK_QKUNPACK" test -q "$setup" >/dev/null && qk_fail "qkunpack test calls $what sound"
    "$QK_QKUNPACK" extract -q "$setup" -d "$QK_WORK/extracted" 2>/dev/null &&
        qk_fail "qkunpack extract writes $what"
    [ ! -e "$QK_WORK/extracted" ] || qk_fail "qkunpack extract left files of $what"
    before=$(qk_c_listing)
    qk_expect_fatal "$setup" 'C:\PROGRAM FILES\QUILLMARK' "$report"
    diff <(echo "$before") <(qk_c_listing) || qk_fail "drive C changed by $what"
    echo "refused: $what"
}

# qk_install_earlier_version NAME...: packs the sample product with the files NAME...
# (Quillmark.Exe among them, the main program) changed into $QK_WORK/earlier_medium, an
# earlier version of it, and installs that with every default.
qk_install_earlier_version() {
    local name
    qk_copy_product "$QK_WORK/earlier"
    for name in "$@"; do
        echo "earlier version" >>"$QK_WORK/earlier/$name"
    done
    qk_make_medium "$QK_WORK/earlier_medium" --members "$QK_WORK/earlier" --order "$QK_WORK/earlier/members.txt" \
        --main "$QK_WORK/earlier/Quillmark.Exe"
    qk_drive install_defaults "$QK_WORK/earlier_medium/Setup.exe" || qk_fail "the earlier installation"
    qk_end
}

# qk_make_large_medium: $QK_WORK/large_medium, the sample product with one more member of
# 8 MB of words from a fixed list, which compress as text does: long enough to expand
# that a Cancel can be caught at it.
qk_make_large_medium() {
    qk_copy_product "$QK_WORK/large"
    python3 - "$QK_WORK/large/Large.Dat" <<'PYTHON'
import random, sys
random.seed(1)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(random.choice(letters) for _ in range(random.randint(2, 9))) for _ in range(5000)]
with open(sys.argv[1], "w") as out:
    for _ in range(8 * 1024 * 1024 // 72):
        out.write(" ".join(random.choice(words) for _ in range(12)) + "\n")
PYTHON
    echo Large.Dat >>"$QK_WORK/large/members.txt"
    qk_make_medium "$QK_WORK/large_medium" --members "$QK_WORK/large" --order "$QK_WORK/large/members.txt"
}
