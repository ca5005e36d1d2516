# Sourced by every end-to-end test (tests/e2e/<name>_test.sh). Each test runs in a
# work folder of its own ($QK_WORK), with a private Wine prefix (its own registry,
# files and wineserver, so its windows are its own) and a private X display (so
# screenshots, pixels and the keyboard focus are not shared with tests running
# beside it; QK_SHARED_DISPLAY=1 runs it on the display already set instead, see
# scripts/display.sh). The work folder stays after the run; the prefix stays only
# after a failure.
#
# A command that fails outside a test (if, while, && or ||) ends the script, and
# the ERR trap first names it with its file, line and callers: no failure is silent.
set -eEuo pipefail

QK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Run by hand, a test takes the repository's build trees. Under ctest it takes those
# the Windows tree names (tests/e2e/harness.cmake): an empty QK_BUILD_NATIVE means
# the tree names no native build, and the tools from it fail with what to do.
QK_BUILD_WIN32=${QK_BUILD_WIN32:-$QK_ROOT/build/win32}
QK_BUILD_NATIVE=${QK_BUILD_NATIVE-$QK_ROOT/build/native}
QK_QKDRIVE=$QK_BUILD_WIN32/tools/qkdrive/qkdrive.exe
QK_SETUP_EXE=$QK_BUILD_WIN32/setup/Setup.exe
QK_SCENARIOS=$QK_ROOT/tests/scenarios
. "$QK_ROOT/scripts/wine-env.sh"
. "$QK_ROOT/scripts/display.sh"

QK_DRIVE_RUNS=0
QK_MAIN_PID=$BASHPID

qk_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The ERR trap. Subshells (command substitutions, pipelines, background jobs) inherit
# it but stay quiet: a failed command substitution is reported where the script
# uses its status.
qk_report_error() {
    local status=$1 command=$2 line=$3 file=$4 where i
    [ "$BASHPID" = "$QK_MAIN_PID" ] || return 0
    trap - ERR
    where="$file:$line"
    for ((i = 1; i < ${#FUNCNAME[@]} - 1; i++)); do
        where+=", in ${FUNCNAME[i]} called at ${BASH_SOURCE[i + 1]}:${BASH_LINENO[i]}"
    done
    echo "FAIL: '$command' exited with status $status at $where" >&2
}
trap 'qk_report_error $? "$BASH_COMMAND" "$LINENO" "${BASH_SOURCE[0]}"' ERR

# The Z:\ path of a Unix path (Z: is the root of the Unix file system).
qk_winpath() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s\n' "${path//\//\\}"
}

# One run of a test at a time in a build tree: a second run (another ctest in the
# same tree) waits for the first rather than removing its work folder and prefix
# while it runs. The lock is held by the script and the Wine programs it starts
# (they inherit it); a run that was killed may leave programs holding it, which
# end with that run's wineserver.
qk_lock_work_folder() {
    local name=$1 lock=$QK_WORK.lock owner
    mkdir -p "$(dirname "$QK_WORK")"
    exec {QK_WORK_LOCK}<>"$lock"
    if ! flock -n "$QK_WORK_LOCK"; then
        owner=$(cat "$lock" 2>/dev/null || true)
        if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then
            echo "e2e $name: another run of this test (process $owner) uses $QK_WORK; waiting for it" >&2
        else
            echo "e2e $name: programs of an ended run still hold $lock; ending them" >&2
            WINEPREFIX=$QK_WORK/prefix wineserver -k 2>/dev/null || true
        fi
        flock -w 900 "$QK_WORK_LOCK" || qk_fail "$lock is still held after 15 minutes"
    fi
    echo $$ >"$lock"
}

# qk_work_folder NAME: the work folder of the test NAME, one for each display mode,
# so that a test can run in both modes at once.
qk_work_folder() {
    if [ "${QK_SHARED_DISPLAY:-0}" = 1 ]; then
        printf '%s\n' "$QK_BUILD_WIN32/e2e/$1.shared"
    else
        printf '%s\n' "$QK_BUILD_WIN32/e2e/$1"
    fi
}

qk_e2e_begin() {
    local name=$1
    QK_WORK=$(qk_work_folder "$name")
    export QK_WORK
    qk_lock_work_folder "$name"
    if [ -d "$QK_WORK/prefix" ]; then
        WINEPREFIX=$QK_WORK/prefix wineserver -k 2>/dev/null || true
    fi
    rm -rf "$QK_WORK"
    mkdir -p "$QK_WORK/shots" "$QK_WORK/signals"
    trap qk_e2e_finish EXIT

    # Xvfb does not inherit the lock: it is no Wine program, which a later run
    # could end with the wineserver.
    qk_test_display {QK_WORK_LOCK}>&-
    export WINEPREFIX=$QK_WORK/prefix
    qk_wine_prefix_clone "$WINEPREFIX"
    export QK_DRIVE_C=$WINEPREFIX/drive_c
    echo "e2e $name: work folder $QK_WORK, display $DISPLAY"
}

# qk_own_display WIDTH HEIGHT: the rest of the test runs on a new display of its own
# of that size. The prefix's programs end first: they keep to the display their
# wineserver started with.
qk_own_display() {
    wineserver -k 2>/dev/null || true
    qk_stop_display
    qk_start_display "$1" "$2" {QK_WORK_LOCK}>&-
}

# Runs at the end of the script, whatever its outcome: the prefix's programs and
# wineserver and the display are stopped.
qk_e2e_finish() {
    local status=$?
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        if [ "$status" = 0 ]; then
            rm -rf "$WINEPREFIX"
        fi
    fi
    qk_stop_display
    exit "$status"
}

# qk_drive [--set NAME=VALUE]... SCENARIO EXE [ARGS...]: SCENARIO is a path or a
# name in tests/scenarios (with or without .txt); each --set gives the scenario's
# ${NAME} its VALUE, as it is. The log goes to stdout and to $QK_WORK/qkdrive-N.log.
# QK_DRIVE_TIMEOUT (seconds) and QK_DRIVE_POLL (milliseconds between two looks of a
# waiting step; qkdrive's 25 unless set) go to qkdrive's --timeout and --poll.
qk_drive() {
    local values=()
    while [ "$1" = --set ]; do
        values+=(--set "$2")
        shift 2
    done
    local scenario=$1 exe=$2
    shift 2
    if [ ! -f "$scenario" ]; then
        scenario=$QK_SCENARIOS/${scenario%.txt}.txt
    fi
    [ -f "$scenario" ] || qk_fail "no scenario $1"
    [ -f "$exe" ] || qk_fail "no program $exe"
    QK_DRIVE_RUNS=$((QK_DRIVE_RUNS + 1))
    local log=$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log
    local status=0
    (cd "$QK_WORK" && timeout 300 wine "$QK_QKDRIVE" --shots "$(qk_winpath "$QK_WORK/shots")" \
        --signals "$(qk_winpath "$QK_WORK/signals")" ${QK_DRIVE_TIMEOUT:+--timeout "$QK_DRIVE_TIMEOUT"} \
        ${QK_DRIVE_POLL:+--poll "$QK_DRIVE_POLL"} \
        "${values[@]}" "$(qk_winpath "$scenario")" -- "$(qk_winpath "$exe")" "$@") >"$log" 2>&1 || status=$?
    tr -d '\r' <"$log"
    if [ "$status" = 124 ]; then
        echo "qk_drive: $(basename "$scenario") on $(basename "$exe") did not end within 300 s" >&2
    elif [ "$status" != 0 ]; then
        echo "qk_drive: $(basename "$scenario") on $(basename "$exe") failed (exit code $status)" >&2
    fi
    return "$status"
}

# Signals between the script and qkdrive (its signal and wait-signal steps): a
# signal is the file NAME in $QK_WORK/signals, removed by the side that waits for it.
qk_signal() {
    : >"$QK_WORK/signals/$1"
}

# qk_wait_signal NAME [SECONDS]: waits (default 300 s) for qkdrive's signal NAME.
qk_wait_signal() {
    local signal=$QK_WORK/signals/$1 i
    for i in $(seq 1 $((${2:-300} * 20))); do
        if [ -f "$signal" ]; then
            rm -f "$signal"
            return 0
        fi
        sleep 0.05
    done
    echo "qk_wait_signal: no signal $1 within ${2:-300} s" >&2
    return 1
}

# qk_on_signal NAME COMMAND...: in the background, runs COMMAND when qkdrive signals
# NAME (within five minutes). The script stops what is still waiting with
# qk_stop_watchers.
QK_WATCHERS=()
qk_on_signal() {
    local name=$1
    shift
    (qk_wait_signal "$name" && "$@") &
    QK_WATCHERS+=($!)
}

qk_stop_watchers() {
    local pid
    for pid in "${QK_WATCHERS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    QK_WATCHERS=()
}

qk_expect_file() {
    [ -f "$1" ] || qk_fail "expected file $1"
}

qk_expect_no_file() {
    [ ! -e "$1" ] || qk_fail "unexpected file $1"
}

qk_expect_same() {
    cmp -s "$1" "$2" || qk_fail "files differ: $1 $2"
}

# Prints the data of a registry value of the test's prefix; fails (status 1, nothing
# printed) when the key or the value does not exist.
qk_reg_query() {
    local key=$1 value=$2 output
    output=$(wine reg query "$key" /v "$value" 2>/dev/null | tr -d '\r') || return 1
    local line
    while IFS= read -r line; do
        if [[ $line =~ ^\ +(.*)\ {4}(REG_[A-Z_]+)\ {4}(.*)$ ]] &&
            [ "${BASH_REMATCH[1],,}" = "${value,,}" ]; then
            printf '%s\n' "${BASH_REMATCH[3]}"
            return 0
        fi
    done <<<"$output"
    return 1
}

# Waits for the prefix's programs to end and for wineserver to write the registry
# (user.reg, system.reg); programs still running after a minute are ended.
qk_end() {
    if ! timeout 60 wineserver -w; then
        echo "qk_end: programs still running after 60 s; ending them" >&2
        wineserver -k 2>/dev/null || true
    fi
}
