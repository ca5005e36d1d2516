# Sourced: gives the scripts a display. When none is set, starts an Xvfb server on a
# free display number and stops it when the calling script exits.
qk_display_ready() {
    local width=${1:-1024} height=${2:-768}
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
    QK_XVFB_PID=$!
    trap 'kill "$QK_XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "display: Xvfb on :$n did not start" >&2
    return 1
}

# Starts an Xvfb server of one's own on a free display number, which the server picks
# itself, and exports DISPLAY. QK_XVFB_PID names the server; the caller stops it.
qk_private_display() {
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
