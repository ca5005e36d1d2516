#!/usr/bin/env bash
# Signed media, with a throwaway certificate: the sample product packed with qkpack
# --sign-command, and a packed Setup.exe signed afterwards with osslsigncode. Each
# verifies with osslsigncode verify, qkunpack test calls it sound and reports the
# signature, and it installs through the real windows byte for byte as the medium
# unpacks; one changed trailer byte breaks the signature. The UnInstal.Exe that
# --sign-command signed verifies once installed, and uninstalls the product.
. "$(dirname "$0")/lib.sh"
. "$QK_ROOT/tests/e2e/medium.sh"
. "$QK_ROOT/tests/e2e/install_lib.sh"
qk_e2e_begin install_signed
. "$QK_ROOT/tests/e2e/integration_lib.sh"

keys=$QK_WORK/keys
mkdir -p "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmark Test Publisher/O=Quillmark Software" \
    -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null || qk_fail "openssl could not make a certificate"

# expect_verified FILE: osslsigncode verifies its signature against the certificate.
expect_verified() {
    osslsigncode verify -CAfile "$keys/cert.pem" "$1" >"$QK_WORK/verify.txt" 2>&1 ||
        qk_fail "osslsigncode verify refuses $1: $(cat "$QK_WORK/verify.txt")"
}

# expect_signed_medium SETUP.EXE: sound, and qkunpack reports the signer and the
# trailer inside the signed range, in the text and under --json.
expect_signed_medium() {
    local report json
    expect_verified "$1"
    report=$("$QK_QKUNPACK" test "$1") || qk_fail "qkunpack test calls the signed medium damaged: $report"
    grep -q '^Signature   Authenticode, .* signed by CN=Quillmark Test Publisher, O=Quillmark Software; the trailer lies inside the signed range' <<<"$report" ||
        qk_fail "qkunpack test does not report the signature: $report"
    json=$("$QK_QKUNPACK" test "$1" --json | python3 -c 'import json, sys; s = json.load(sys.stdin)["signature"]
print(s["present"], s["trailerSigned"], s["padding"], s["signer"])')
    [ "$json" = "True True 0 CN=Quillmark Test Publisher, O=Quillmark Software" ] ||
        qk_fail "qkunpack test --json reports the signature as: $json"
}

# expect_installed_as_unpacked SETUP.EXE: an installation with every default places
# every file as qkunpack extracts it from the same medium.
expect_installed_as_unpacked() {
    local dest help name extracted=$QK_WORK/extracted
    qk_drive install_defaults "$1" || qk_fail "the installation from $1"
    dest=$(qk_c_dir 'C:\Program Files\Quillmark')
    help=$(qk_c_dir 'C:\windows\help')
    rm -rf "$extracted"
    "$QK_QKUNPACK" extract "$1" -d "$extracted" -q || qk_fail "qkunpack could not extract $1"
    qk_expect_same "$QK_PRODUCT/Quillmark.Exe" "$dest/Quillmark.Exe"
    while IFS= read -r name; do
        case ${name^^} in
        *.HLP) qk_expect_same "$extracted/help/$name" "$help/$name" ;;
        UNINSTAL.EXE) qk_expect_same "$extracted/$name" "$dest/$name" ;;
        *) qk_expect_same "$QK_PRODUCT/$name" "$dest/$name" ;;
        esac
    done < <(qk_member_names)
}

# A packed Setup.exe signed afterwards; osslsigncode pads it to 8 bytes no more,
# since qkpack made its length a multiple of 8.
qk_make_medium "$QK_WORK/afterwards"
setup=$QK_WORK/afterwards/Setup.exe
osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -n "Quillmark Setup" -in "$setup" \
    -out "$setup.signed" >/dev/null || qk_fail "osslsigncode could not sign the packed Setup.exe"
mv "$setup.signed" "$setup"
expect_signed_medium "$setup"

# One changed byte of the trailer (the ExpandedSize, one more) breaks the signature.
cp "$setup" "$QK_WORK/changed.exe"
qk_trailer_edit "$QK_WORK/changed.exe" set-size "$(($(qk_expanded_size "$setup") + 1))"
[ "$(cmp -l "$setup" "$QK_WORK/changed.exe" | wc -l)" = 1 ] || qk_fail "set-size changed more than one byte"
! osslsigncode verify -CAfile "$keys/cert.pem" "$QK_WORK/changed.exe" >/dev/null 2>&1 ||
    qk_fail "osslsigncode verify accepts a signed medium whose trailer was changed"

expect_installed_as_unpacked "$setup"
qk_end
rm -rf "$(qk_c_dir 'C:\Program Files\Quillmark')"

# Packed with --sign-command: the uninstaller and the setup executable are signed.
qk_pack_medium "$QK_WORK/signed" \
    --sign-command "bash '$QK_ROOT/scripts/sign_in_place.sh' '$keys/cert.pem' '$keys/key.pem'"
expect_signed_medium "$QK_WORK/signed/Setup.exe"
expect_installed_as_unpacked "$QK_WORK/signed/Setup.exe"
qk_end
dest=$(qk_c_dir 'C:\Program Files\Quillmark')
expect_verified "$dest/UnInstal.Exe"
uninstaller=$(integration_uninstall_path)
[ "$uninstaller" = "$dest/UnInstal.Exe" ] || qk_fail "the entry names $uninstaller"
qk_drive --set "FOLDER=$(qk_winpath "$dest")" integration_uninstall_kept "$uninstaller" ||
    qk_fail "the uninstallation by the signed UnInstal.Exe"
integration_wait_gone "$uninstaller"
qk_expect_no_file "$dest/Quillmark.Exe"
while IFS= read -r name; do
    case ${name^^} in
    *.LIB | *.DTP) ;; # the user's own, kept
    *.HLP) qk_expect_no_file "$(qk_c_dir 'C:\windows\help')/$name" ;;
    *) qk_expect_no_file "$dest/$name" ;;
    esac
done < <(qk_member_names)
echo "install_signed: passed"
