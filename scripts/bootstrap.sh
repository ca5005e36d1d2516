#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, as root.
# Packages already present are not installed again, so a second run takes seconds.
# osslsigncode and openssl sign and verify the executables and media (README, "Signing");
# dpkg-dev gives cpack the dependencies of the tools' Debian package (dpkg-shlibdeps),
# and man-db renders their manual pages for the tests.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

native_packages=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev googletest python3 perl
                 libbenchmark-dev zlib1g-dev valgrind file python3-pefile libcli11-dev
                 nlohmann-json3-dev clang-format osslsigncode openssl dpkg-dev man-db)
windows_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine xvfb xdotool imagemagick
                  fonts-liberation x11-utils)

for p in "${native_packages[@]}" "${windows_packages[@]}"; do
    have "$p" || need+=("$p")
done
have wine32:i386 || need+=(wine32:i386)

if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: these packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
echo "bootstrap: installing ${need[*]}" >&2
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
