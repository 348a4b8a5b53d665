# Sourced by the Windows end-to-end scripts: an X server for wine's windows,
# and the program's first start.

# A new Xvfb; DISPLAY names it until stopXvfb. The server picks a free
# display itself and says which once it takes connections: two tests
# choosing by lock files could both pick one.
startXvfb() {
    local said
    said=$(mktemp)
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$said" 2>/dev/null &
    xvfbPid=$!
    for _ in $(seq 300); do
        if [ -s "$said" ]; then
            export DISPLAY=:$(head -n1 "$said")
            rm -f "$said"
            return 0
        fi
        kill -0 $xvfbPid 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$said"
    echo "startXvfb: no X server" >&2
    return 1
}
stopXvfb() { kill "${xvfbPid:-}" 2>/dev/null || true; }

# Waits up to a minute for a visible window whose title matches; prints its id.
window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1; }

# Answers the message box BOX with Return, again each second until it goes
# (a key sent while wine is still mapping the box is lost); at most 60 s.
answerBox() {
    local i
    for i in $(seq 60); do
        xdotool key --window "$1" Return 2>/dev/null || true
        sleep 1
        xdotool search --onlyvisible --name '^QM57$' 2>/dev/null | grep -qx "$1" || return 0
    done
    echo "answerBox: the box stayed" >&2
    return 1
}

# COMMAND...: the program's first start, which writes the settings template,
# says so in a message box and ends; the box answered. Succeeds when the
# box showed and the program ended with status 0.
firstStart() {
    "$@" >/dev/null 2>&1 &
    local program=$! box
    box=$(window '^QM57$')
    if [ -z "$box" ]; then
        echo "firstStart: no message box showed" >&2
        kill $program 2>/dev/null || true
        return 1
    fi
    answerBox "$box" || true
    local status=0
    wait $program || status=$?
    [ $status = 0 ] || echo "firstStart: the program ended with status $status" >&2
    return $status
}
