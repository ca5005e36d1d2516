#!/usr/bin/env bash
# The bash completion of both tools, sourced into a bare bash: a table of command
# lines (the cursor at the end) and the words offered, in a folder of a setup
# executable, a text file and a subfolder; then, so that the completion cannot
# drift from the tools, every option that each --help lists is offered after "-".
#   completion_test.sh QKPACK QKUNPACK COMPLETION
set -uo pipefail
qkpack=$1 qkunpack=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir product 'my disks'
touch Setup.exe SETUPDISK2.EXE notes.txt 'my notes.txt'
source "$completion" || exit 1
failed=0

# Prints the words offered for LINE, sorted, one a line. The words are split as
# readline splits them: at blanks and at "=".
offered() {
    local line=$1
    local -a words
    read -r -a words <<<"${line//=/ = }"
    [[ $line == *[\ =] ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local function
    function=$(complete -p "${words[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    "$function" "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# LINE | the words offered, blank-separated ("" for none)
while IFS='|' read -r line expected; do
    [[ -z $line || $line == \#* ]] && continue
    line=${line%"${line##*[! ]}"} expected=${expected# }
    line=${line//_/ }  # "_" stands for the blank that ends a line
    actual=$(offered "$line" | tr '\n' ' ')
    actual=${actual% }
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: \"$line\" offers \"$actual\", not \"$expected\"" >&2
        failed=1
    fi
done <<'EOF'
qkpack --se                    | --setup
qkpack --no-                   | --no-default-excludes --no-uninstaller
qkpack --setup_                | SETUPDISK2.EXE Setup.exe my disks product
qkpack --setup=S               | SETUPDISK2.EXE Setup.exe
qkpack --main p                | product
qkpack --members_              | my disks product
qkpack -o m                    | my disks
qkpack --output=p              | product
qkpack --order n               | notes.txt
qkpack --volumes_              | 1 2 3 4
qkpack --disk-count=           | 1 2 3 4
qkpack --exclude_              |
qkpack --max-volume-size_      |
qkpack --setup Setup.exe m     | my disks my notes.txt
qkunpack_                      | extract list test
qkunpack e                     | extract
qkunpack --v                   | --version
qkunpack list --               | --help --json --verbose --volume-dir --volumes
qkunpack test -                | --help --json --quiet --volume-dir --volumes -h -q
qkunpack extract --s           | --skip-existing
qkunpack list_                 | SETUPDISK2.EXE Setup.exe my disks product
qkunpack test --volumes 2 S    | SETUPDISK2.EXE Setup.exe
qkunpack list Setup.exe_       |
qkunpack extract Setup.exe -d_ | my disks product
qkunpack extract -d product S  | SETUPDISK2.EXE Setup.exe
qkunpack extract Setup.exe R   |
qkunpack test --volume-dir=p   | product
qkunpack extract --only_       |
EOF

# Every option of each --help, offered after "-".
help_options() { "$@" --help | grep -E '^  -' | awk '{ print $1 }' | tr ',' '\n' | sort; }
for command in "qkpack" "qkunpack" "qkunpack list" "qkunpack test" "qkunpack extract"; do
    read -r -a words <<<"$command"
    tool=$qkpack
    [[ ${words[0]} == qkunpack ]] && tool=$qkunpack
    missing=$(comm -23 <(help_options "$tool" "${words[@]:1}") <(offered "$command -"))
    if [[ -n $missing ]]; then
        echo "FAIL: \"$command -\" does not offer $(echo $missing), which its --help lists" >&2
        failed=1
    fi
done
exit $failed
