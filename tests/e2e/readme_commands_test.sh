#!/usr/bin/env bash
# Every command the README shows for the tools runs as written, from the top of the
# repository: the install commands, qkpack and qkunpack with the release tree. The
# two main commands (bash scripts/...) and the benchmarks are left out: they are
# the whole build and the whole test suite. The commands run in a work folder whose
# build/ and scripts/ are the repository's, so that out/ is the work folder's own.
. "$(dirname "$0")/lib.sh"
work=$(qk_work_folder readme_commands)
rm -rf "$work"
mkdir -p "$work"
ln -s "$QK_ROOT/build" "$work/build"
ln -s "$QK_ROOT/scripts" "$work/scripts"
[ -x "$QK_ROOT/build/release/tools/qkpack/qkpack" ] ||
    qk_fail "no release tree at build/release (build it: bash scripts/build.sh)"

# The indented lines of the README, continuations joined, comments dropped.
mapfile -t commands < <(python3 - "$QK_ROOT/README.md" <<'PY'
import sys
command = ""
for line in open(sys.argv[1], encoding="utf-8"):
    if not line.startswith("    "):
        continue
    text = line[4:].rstrip("\n")
    if command:
        text = text.strip()
    code = text.split("   #")[0].rstrip()
    if not code:
        continue
    command += (" " if command else "") + code
    if command.endswith("\\"):
        command = command[:-1].rstrip()
        continue
    if not command.startswith("bash "):
        print(command)
    command = ""
PY
)
[ "${#commands[@]}" -ge 6 ] || qk_fail "found only ${#commands[@]} commands in README.md"
for command in "${commands[@]}"; do
    echo "readme: $command"
    (cd "$work" && eval "$command" >"$work/output" 2>&1) || {
        cat "$work/output" >&2
        qk_fail "the README command failed: $command"
    }
done
echo "readme_commands: passed (${#commands[@]} commands)"
