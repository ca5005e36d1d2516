# Sourced: X displays for the scripts. A display the scripts start is always an Xvfb
# server of their own on a display number that the server picks itself
# (-displayfd), so runs side by side never race for a number.

# qk_start_display [WIDTH HEIGHT]: starts such a server (1024 x 768 unless told) and
# exports DISPLAY. QK_XVFB_PID names the server; qk_stop_display stops it.
qk_start_display() {
    local width=${1:-1024} height=${2:-768}
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    QK_XVFB_PID=$!
    local i
    for i in $(seq 1 200); do
        if [ -s "$number_file" ]; then
            export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
            rm -f "$number_file"
            return 0
        fi
        kill -0 "$QK_XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$number_file"
    echo "display: Xvfb did not start" >&2
    return 1
}

# Stops the server that qk_start_display started, if any; never a display that was
# already there.
qk_stop_display() {
    if [ -n "${QK_XVFB_PID:-}" ]; then
        kill "$QK_XVFB_PID" 2>/dev/null || true
        wait "$QK_XVFB_PID" 2>/dev/null || true
        QK_XVFB_PID=
    fi
}

# qk_display_ready [WIDTH HEIGHT]: keeps the display already set when it answers,
# and starts one otherwise.
qk_display_ready() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    qk_start_display "$@"
}

# qk_test_display [WIDTH HEIGHT]: the display of one test run: a display of its own,
# so that runs side by side share no screen or keyboard focus; or, with
# QK_SHARED_DISPLAY=1, the display already set (for watching a run; such runs go one
# at a time).
qk_test_display() {
    if [ "${QK_SHARED_DISPLAY:-0}" = 1 ]; then
        qk_display_ready "$@"
    else
        qk_start_display "$@"
    fi
}

# The size of the current display, as WIDTHxHEIGHT.
qk_display_size() {
    xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p'
}
