#!/usr/bin/env bash
# The tools alone, as a packager builds them: a fresh tree with BUILD_TESTING=OFF
# and GoogleTest hidden builds qkpack and qkunpack; cmake --install puts the
# programs, manual pages, completion and documents into their standard folders;
# cpack makes a Debian package of them, whose metadata and files are checked, which
# dpkg installs into a root of its own (never the machine's), whose programs pack
# and test a medium, and which dpkg then removes, leaving none of its files.
#   tools_only_test.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Build type None, as Debian's debhelper configures a package: the packager's own
# flags, none of the tree's (and a build half as long as Release's).
cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the tools-only tree does not configure"; }
cmake --build "$work/build" -j 4 --target qkpack qkunpack >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log"; fail "the tools-only tree does not build"; }

# The files of an installation, below the prefix: the same under /usr in the package.
installed="bin/qkpack
bin/qkunpack
share/bash-completion/completions/qkpack
share/bash-completion/completions/qkunpack
share/doc/quillmark-tools/CHANGELOG.md
share/doc/quillmark-tools/LICENSE
share/doc/quillmark-tools/README.md
share/man/man1/qkpack.1
share/man/man1/qkunpack.1"

cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
[ "$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)" = "$installed" ] ||
    fail "cmake --install put other files: $(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')"
for tool in qkpack qkunpack; do
    [ "$("$work/prefix/bin/$tool" --version)" = "$tool 1.0.0" ] || fail "installed $tool does not run"
done

# The package, made from the same tree.
(cd "$work/build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB fails"; }
architecture=$(dpkg --print-architecture)
deb=$work/package/quillmark-tools_1.0.0_$architecture.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"

info=$(dpkg-deb -f "$deb")
for field in "Package: quillmark-tools" "Version: 1.0.0" "Architecture: $architecture" \
    "Maintainer: The Quillmark Setup developers" "Section: utils" "Priority: optional" \
    "Suggests: osslsigncode, bash-completion" \
    "Description: build, list, test and extract Quillmark Setup media" \
    " qkpack turns a product folder into an installation medium of Quillmark"; do
    grep -qxF -- "$field" <<<"$info" || fail "the package's control has no line \"$field\":
$info"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libgcc-s1; do
    [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library: $depends"
done

listing=$(dpkg-deb -c "$deb")
contents=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sed 's|^\./usr/||' | sort)
[ "$contents" = "$installed" ] || fail "the package holds other files: $contents"
awk '$2 != "root/root" { bad = 1 } END { exit bad }' <<<"$listing" || fail "files not owned by root: $listing"
for program in qkpack qkunpack; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$program\$" <<<"$listing" || fail "usr/bin/$program is not executable"
done

# Installed by dpkg into a root whose package database starts as this machine's, so
# that the package's dependencies are checked against an installed Debian. Its
# programs run, and pack and test a medium of a stand-in product: a setup
# executable with its volume-count mark and an MZ/PE main program.
root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
in_root() { dpkg --root="$root" --force-not-root "$@" >>"$work/dpkg.log" 2>&1; }
in_root -i "$deb" || { tail -20 "$work/dpkg.log"; fail "dpkg does not install the package"; }
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quillmark-tools)" = "install ok installed" ] ||
    fail "dpkg does not record the package as installed"
bin=$root/usr/bin
[ "$("$bin/qkpack" --version)" = "qkpack 1.0.0" ] || fail "the package's qkpack does not run"
"$bin/qkunpack" --help | grep -q "^qkunpack list " || fail "the package's qkunpack --help"
mkdir "$work/product"
printf 'MZ setup image, no table\0QuillmarkSetup.DiskCount=1;\0' >"$work/product/Setup.exe"
printf 'MZ%58s\x40\0\0\0PE\0\0%s' '' 'the main program' >"$work/product/Quillmark.Exe"
echo "Read me." >"$work/product/README.TXT"
"$bin/qkpack" -q --no-uninstaller --setup "$work/product/Setup.exe" --main "$work/product/Quillmark.Exe" \
    -o "$work/medium" "$work/product/README.TXT" || fail "the package's qkpack does not pack"
"$bin/qkunpack" test -q "$work/medium/Setup.exe" || fail "the package's qkunpack does not pass the medium"
in_root -r quillmark-tools || { tail -20 "$work/dpkg.log"; fail "dpkg does not remove the package"; }
left=$(cd "$root" && find . -path ./var -prune -o -type f -print)
[ -z "$left" ] || fail "removing the package left: $left"
rm -rf "$work"
