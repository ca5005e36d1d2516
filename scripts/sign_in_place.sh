#!/usr/bin/env bash
# sign_in_place.sh CERT KEY FILE: signs FILE in place with osslsigncode (Authenticode;
# osslsigncode itself will not overwrite its input). A signing step for qkpack:
#   qkpack ... --sign-command 'bash scripts/sign_in_place.sh cert.pem key.pem'
# qkpack appends the file to sign as the last argument.
set -euo pipefail
cert=$1 key=$2 file=$3
osslsigncode sign -certs "$cert" -key "$key" -n "Quillmark Setup" -in "$file" -out "$file.signed" >/dev/null
mv "$file.signed" "$file"
