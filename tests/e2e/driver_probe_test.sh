#!/usr/bin/env bash
# qkdrive on the probe program: every kind of step, and a failing step's report.
. "$(dirname "$0")/lib.sh"
qk_e2e_begin driver_probe
probe=$QK_BUILD_WIN32/tests/driver_probe.exe

qk_drive driver_probe_answer "$probe" dialog
qk_drive driver_probe_keys "$probe" dialog
qk_drive driver_probe_screen "$probe" dialog

# The benchmark's finer poll walks the same way; a poll outside 1 to 1000 ms is refused
# before the program starts.
QK_DRIVE_POLL=1 qk_drive driver_probe_answer "$probe" dialog
for poll in 0 1001 5x; do
    if QK_DRIVE_POLL=$poll qk_drive driver_probe_answer "$probe" dialog; then
        qk_fail "qkdrive took --poll $poll"
    fi
    grep -qF -- "--poll takes whole milliseconds from 1 to 1000, not $poll" "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log" ||
        qk_fail "--poll $poll is not refused by name"
done

# A 24-bit bottom-up bitmap of the whole screen: 54 header bytes, then a row of
# pixels for each line of the screen, padded to whole 4-byte words.
size=$(qk_display_size)
row=$(((${size%x*} * 3 + 3) / 4 * 4))
for shot in "$QK_WORK/shots/probe.bmp" "$QK_WORK/shots/probe-now.bmp"; do
    qk_expect_file "$shot"
    [ "$(head -c 2 "$shot")" = BM ] || qk_fail "$shot is no bitmap"
    [ "$(stat -c %s "$shot")" = $((54 + row * ${size#*x})) ] || qk_fail "$shot has the wrong size for $size"
    # The last row of the file is the top row of the screen, red at the left.
    [ "$(tail -c "$row" "$shot" | head -c 3 | od -An -tx1 | tr -d ' ')" = 0000ff ] ||
        qk_fail "the top left pixel of $shot is not red"
done

# Files that the script makes and removes while the probe runs, and signals.
touch "$QK_WORK/gone.txt"
change_files() {
    touch "$QK_WORK/made.txt"
    rm "$QK_WORK/gone.txt"
    qk_signal files-changed
}
qk_on_signal files change_files
qk_drive driver_probe_files "$probe" dialog
qk_stop_watchers

# A wait that is never answered fails, naming what it waited for.
waits=(
    'driver_probe_no_file|wait-file "missing.txt" "1": no file "missing.txt" appeared'
    'driver_probe_no_signal|wait-signal "never" "1": no signal "never" came'
)
for case in "${waits[@]}"; do
    if qk_drive "${case%%|*}" "$probe" dialog; then
        qk_fail "${case%%|*} passed"
    fi
    grep -qF "${case#*|}" "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log" || qk_fail "${case%%|*} does not report '${case#*|}'"
done

# A failing step names its file and line, shows the windows of the program and ends it.
if QK_DRIVE_TIMEOUT=1 qk_drive driver_probe_disabled "$probe" dialog; then
    qk_fail "pressing a disabled button passed"
fi
log=$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log
line=$(grep -nx 'press 3' "$QK_SCENARIOS/driver_probe_disabled.txt" | cut -d: -f1)
grep -q "FAILED .*driver_probe_disabled.txt:$line: press \"3\": button 3 is disabled" "$log" ||
    qk_fail "the failure does not name the step"
grep -q 'window .* "Probe" class #32770 visible owner .* class QKProbe' "$log" ||
    qk_fail "the failure does not list the dialog"
grep -q 'control 100 class Edit "start"' "$log" || qk_fail "the failure does not list the edit control"
grep -q 'the program was ended' "$log" || qk_fail "the program was not ended"

# The icon check tells the icons apart.
if QK_DRIVE_TIMEOUT=1 qk_drive driver_probe_wrong_icon "$probe" dialog; then
    qk_fail "the question icon passed for the stop icon"
fi
grep -q 'shows the question icon' "$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log" || qk_fail "the wrong icon is not named"

# Faults in a scenario are reported with their line before the program starts.
bad_lines=(
    'wait "Probe|bad.txt:2: missing closing quote'
    'type "a\tb"|bad.txt:2: unknown escape \t'
    'click 1|bad.txt:2: unknown step '"'click'"
    'press|bad.txt:2: wrong number of arguments for '"'press'"
    'expect-text 100 a b|bad.txt:2: wrong number of arguments for '"'expect-text'"
    'expect-text 100 "${unset}"|bad.txt:2: no value for ${unset}'
    'expect-text 100 "${open"|bad.txt:2: no closing } after ${'
)
for case in "${bad_lines[@]}"; do
    printf '# a fault on line 2\n%s\n' "${case%%|*}" >"$QK_WORK/bad.txt"
    if qk_drive "$QK_WORK/bad.txt" "$probe" dialog; then
        qk_fail "the scenario line ${case%%|*} passed"
    fi
    log=$QK_WORK/qkdrive-$QK_DRIVE_RUNS.log
    grep -qF "${case#*|}" "$log" || qk_fail "no report '${case#*|}' for the line ${case%%|*}"
    grep -q started "$log" && qk_fail "the program started despite the faulty scenario"
done

# Registry values of the test's own prefix, blanks kept; a missing value fails.
wine reg add 'HKCU\Software\QkProbe' /v Name /d "two  words" /f >/dev/null
[ "$(qk_reg_query 'HKCU\Software\QkProbe' name)" = "two  words" ] || qk_fail "qk_reg_query misread the value"
if qk_reg_query 'HKCU\Software\QkProbe' Missing; then
    qk_fail "qk_reg_query found a missing value"
fi
qk_end
grep -q '"Name"="two  words"' "$WINEPREFIX/user.reg" || qk_fail "the registry was not written by qk_end"
