# Sourced by the end-to-end tests (after lib.sh): installation media of the sample
# product, packed with the native qkpack from the files the Windows tree built, and
# read and damaged with the native qkunpack and trailer_edit.
QK_QKPACK=${QK_QKPACK:-$QK_BUILD_NATIVE/tools/qkpack/qkpack}
QK_QKUNPACK=${QK_QKUNPACK:-$QK_BUILD_NATIVE/tools/qkunpack/qkunpack}
QK_PRODUCT=$QK_BUILD_WIN32/sample/product
QK_MEMBER_ORDER=$QK_BUILD_WIN32/sample/members.txt
QK_TRAILER_EDIT=${QK_TRAILER_EDIT:-$QK_BUILD_NATIVE/tests/trailer_edit}

# qk_expect_native_tool PATH: fails, saying what to do, when the native build tree
# or the tool in it is missing.
qk_expect_native_tool() {
    [ -n "$QK_BUILD_NATIVE" ] || qk_fail "the Windows build tree names no native build tree; configure it" \
        "with -DQK_NATIVE_BUILD_DIR=DIR (scripts/build.sh names build/native)"
    [ -x "$1" ] || qk_fail "no $(basename "$1") at $1 (build the native tree: scripts/build.sh)"
}

# qk_make_medium DIR [qkpack options]: packs the sample product into DIR (Setup.exe
# with its member table, and the volumes). The options may name another setup
# executable (--setup, e.g. SetupDisk3.exe, which qkpack cuts three volumes for) or other
# members (--members DIR --order LIST, see qk_copy_product); the sample's are used
# for whatever they leave out. Every medium it packs is then verified with qkunpack
# test (qk_expect_integrity_record): the test fails unless qkunpack calls it sound and
# its decoded data matches the integrity record. In a test (after qk_e2e_begin) and
# without options, DIR is a copy of the sample medium that qk_shared_sample_medium
# packed once for the files the build trees hold now.
qk_make_medium() {
    if [ $# = 1 ] && [ -n "${QK_WORK:-}" ]; then
        qk_shared_sample_medium
        mkdir -p "$1"
        cp -r "$QK_SHARED_MEDIUM/." "$1/"
    else
        qk_pack_medium "$@"
    fi
}

# qk_pack_medium DIR [qkpack options]: qk_make_medium, always packing.
qk_pack_medium() {
    local dir=$1
    shift
    local defaults=() option has_setup=0 has_main=0 has_members=0 setup=$QK_SETUP_EXE previous=
    for option in "$@"; do
        [ "$previous" = --setup ] && setup=$option
        previous=$option
        case $option in
        --setup) has_setup=1 ;;
        --main) has_main=1 ;;
        --members | --order) has_members=1 ;;
        esac
    done
    [ "$has_setup" = 1 ] || defaults+=(--setup "$QK_SETUP_EXE")
    [ "$has_members" = 1 ] || defaults+=(--members "$QK_PRODUCT" --order "$QK_MEMBER_ORDER")
    # qkpack refuses a product without UnInstal.Exe, which a sample built without its
    # uninstaller lacks.
    grep -qx UnInstal.Exe "$QK_MEMBER_ORDER" || defaults+=(--no-uninstaller)
    qk_expect_native_tool "$QK_QKPACK"
    [ "$has_main" = 1 ] || defaults+=(--main "$QK_PRODUCT/Quillmark.Exe")
    "$QK_QKPACK" -q -o "$dir" "${defaults[@]}" "$@" ||
        qk_fail "qkpack could not pack the sample product into $dir"
    qk_expect_integrity_record "$dir/$(basename "$setup")"
}

# The sample medium that the tests share, and what it was packed from: every file
# that goes into it, the tools that pack and verify it and this script.
QK_SHARED_MEDIUM=$QK_BUILD_WIN32/e2e/sample.medium
qk_shared_medium_inputs() {
    sha256sum "$QK_QKPACK" "$QK_QKUNPACK" "$QK_SETUP_EXE" "$QK_MEMBER_ORDER" "$QK_PRODUCT"/* "${BASH_SOURCE[0]}"
}

# qk_shared_sample_medium: packs $QK_SHARED_MEDIUM unless it was packed from the files
# there are now. The tests that ask at the same time wait for the one that packs; none
# of them writes to it.
qk_shared_sample_medium() {
    local lock inputs
    qk_expect_native_tool "$QK_QKPACK"
    qk_expect_native_tool "$QK_QKUNPACK"
    mkdir -p "$(dirname "$QK_SHARED_MEDIUM")"
    exec {lock}>"$QK_SHARED_MEDIUM.lock"
    flock "$lock"
    inputs=$(qk_shared_medium_inputs)
    if [ "$(cat "$QK_SHARED_MEDIUM.inputs" 2>/dev/null)" != "$inputs" ]; then
        rm -rf "$QK_SHARED_MEDIUM" "$QK_SHARED_MEDIUM.inputs"
        qk_pack_medium "$QK_SHARED_MEDIUM"
        printf '%s\n' "$inputs" >"$QK_SHARED_MEDIUM.inputs"
    fi
    exec {lock}>&-
}

# qk_expect_integrity_record SETUP.EXE: qkunpack test calls the medium sound, and its
# decoded data matches the CRC-32 of the integrity record in the trailer.
qk_expect_integrity_record() {
    local report
    qk_expect_native_tool "$QK_QKUNPACK"
    report=$("$QK_QKUNPACK" test "$1") || qk_fail "qkunpack test calls the medium qkpack wrote damaged: $report"
    grep -q 'matches the integrity record$' <<<"$report" ||
        qk_fail "the medium qkpack wrote carries no integrity record that qkunpack verifies: $report"
}

# qk_copy_product DIR: a copy of the sample product's members with their order in
# DIR/members.txt, for a test that adds or changes members before packing them with
# qk_make_medium OUT --members DIR --order DIR/members.txt.
qk_copy_product() {
    local dir=$1
    mkdir -p "$dir"
    cp "$QK_PRODUCT"/* "$dir/"
    cp "$QK_MEMBER_ORDER" "$dir/members.txt"
}

# qk_member_names: the sample's members in table order.
qk_member_names() {
    cat "$QK_MEMBER_ORDER"
}

# qk_trailer_edit SETUP.EXE EDIT...: changes one field of a medium's member table in
# place (tests/e2e/trailer_edit.cpp): set-count N, set-size N (the ExpandedSize),
# set-name I NAME, set-spare I HEX (the spare name bytes are HEX, then zeros),
# set-offset I N, set-member-size I N, with I counting records from 0; or show, which
# prints the ExpandedSize, the count and every record with its spare name bytes in
# hexadecimal.
qk_trailer_edit() {
    qk_expect_native_tool "$QK_TRAILER_EDIT"
    "$QK_TRAILER_EDIT" "$@" || qk_fail "trailer_edit could not $2 in $1"
}

# qk_record_field SETUP.EXE I FIELD: the offset, size, name or spare (the spare name
# bytes in hexadecimal) of record I of the medium's member table.
qk_record_field() {
    qk_trailer_edit "$1" show | awk -v i="$2" -v f="$3" \
        '$1 == "record" && $2 == i { for (k = 3; k < NF; k += 2) if ($k == f) print $(k + 1) }'
}

# qk_expanded_size SETUP.EXE: the ExpandedSize that the medium's trailer declares.
qk_expanded_size() {
    qk_trailer_edit "$1" show | sed -n 's/^expanded-size //p'
}
