#!/usr/bin/env bash
# Checks that every C++ file git tracks is laid out as .clang-format at the top of the
# tree says, naming each file that is not.
#   check_format.sh CLANG_FORMAT ROOT              the tree at ROOT
#   check_format.sh --self-test CLANG_FORMAT ROOT  the check must refuse a function
#                                                  whose brace is on its first line
set -euo pipefail
if [ "$1" = --self-test ]; then
    clang_format=$2 root=$3
    bad=$'int Twice(int value) {\n    return 2 * value;\n}\n'
    if printf '%s' "$bad" | "$clang_format" --style="file:$root/.clang-format" --assume-filename=probe.cpp \
            --dry-run --Werror >/dev/null 2>&1; then
        echo "format: a misplaced brace passed the check" >&2
        exit 1
    fi
    exit 0
fi
clang_format=$1 root=$2
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
status=0
for file in "${files[@]}"; do
    if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "format: $file is not laid out as .clang-format says (clang-format -i $file)" >&2
        status=1
    fi
done
exit $status
