# Sourced by the Windows end-to-end scripts: an X server for wine's windows,
# and the program's first start.

# A new Xvfb; DISPLAY names it until stopXvfb.
startXvfb() {
    local display=70
    while [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
    Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfbPid=$!
    export DISPLAY=:$display
    for _ in $(seq 100); do
        [ -e /tmp/.X11-unix/X$display ] && return 0
        sleep 0.1
    done
}
stopXvfb() { kill "${xvfbPid:-}" 2>/dev/null || true; }

# Waits up to a minute for a visible window whose title matches; prints its id.
window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1; }

# COMMAND...: the program's first start, which writes the settings template,
# says so in a message box and ends; the box answered. Succeeds when the
# box showed and the program ended with status 0.
firstStart() {
    "$@" >/dev/null 2>&1 &
    local program=$! box
    box=$(window '^QM57$')
    if [ -z "$box" ]; then
        kill $program 2>/dev/null || true
        return 1
    fi
    xdotool key --window "$box" Return
    wait $program
}
