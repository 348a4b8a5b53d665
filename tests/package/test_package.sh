#!/usr/bin/env bash
# The Debian packages on this machine: built with CPack; the service's
# installed alone, checked to bring nothing of the GUI, run as its user
# under the unit's limits, and purged; the window program's installed and
# purged. Neither may own a folder it shares with the system.
# Usage: test_package.sh BUILD_DIR NOTIFY_SINK. Needs root (exit 77: skipped).
set -euo pipefail
build=$1
sink=$2
here=$(cd "$(dirname "$0")" && pwd)
unit=$here/../../packaging/tilequay.service
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root"
    exit 77
fi
for p in tilequay tilequay-daemon tilequay-qt; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ]; then
        echo "skipped: the package $p is already installed here; not touching it"
        exit 77
    fi
done
fail() { echo "FAIL: $*"; exit 1; }
# Texts are captured before grep -q reads them: grep -q at the end of a pipe
# stops reading at its first match, and under pipefail the writer's SIGPIPE
# then fails the check now and then.
for tool in strace systemd-analyze setpriv unshare; do
    command -v "$tool" >/dev/null || fail "$tool is needed (tools/test installs it)"
done

cd "$build"
rm -f tilequay*.deb
cpack -G DEB >/dev/null
daemon=$(ls tilequay-daemon_*.deb)
qt=$(ls tilequay-qt_*.deb)

# Each package owns its own folder and what is in it, no folder above.
for deb in "$daemon" "$qt"; do
    shared=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '/$' |
        grep -vE '^\./opt/tilequay(-qt)?/' || true)
    [ -z "$shared" ] || fail "$deb lists folders it shares: $shared"
done
depends=$(dpkg-deb -f "$daemon" Depends)
grep -q 'libqt6core6' <<<"$depends" || fail "the service's package does not depend on Qt Core: $depends"
! grep -qE 'libqt6(gui|widgets|opengl)|libx11|libgl' <<<"$depends" ||
    fail "the service's package depends on GUI libraries: $depends"
grep -q 'libqt6widgets6' <<<"$(dpkg-deb -f "$qt" Depends)" ||
    fail "the window program's package does not depend on Qt Widgets"

out=$(systemd-analyze security --offline=true "$unit" 2>&1)
exposure=$(sed -nE 's/.*Overall exposure level for .*: ([0-9.]+).*/\1/p' <<<"$out")
[ -n "$exposure" ] || fail "no exposure from systemd-analyze: $out"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure is $exposure, over 2.0"
echo "the unit's exposure: $exposure"

purge() { dpkg --purge tilequay-daemon tilequay-qt >/dev/null 2>&1 || true; }
trap purge EXIT
dpkg -i "$daemon" >/dev/null

[ "$(/opt/tilequay/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version from the installed path"
gui=$(ldd /opt/tilequay/QM57 | grep -E 'libQt6(Gui|Widgets|OpenGL)|libX11|libGL|libEGL|libxcb' || true)
[ -z "$gui" ] || fail "the service's program loads GUI libraries: $gui"
[ -f /lib/systemd/system/tilequay.service ] || fail "no unit file installed"
getent passwd tilequay >/dev/null || fail "no tilequay user"
[ "$(stat -c %U /srv/tilequay)" = tilequay ] || fail "/srv/tilequay not owned by tilequay"
grep -q '^\[Misc\]' /opt/tilequay/QM57ini.txt || fail "no settings template beside the program"
out=$(systemd-analyze verify /lib/systemd/system/tilequay.service 2>&1) ||
    fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warned: $out"

# The program as the service's user, with no display and no settings: it
# writes the template beside itself and ends with status 2.
dir=$(mktemp -d)
cp /opt/tilequay/QM57 "$dir/"
chown -R tilequay:tilequay "$dir"
out=$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY setpriv --reuid=tilequay --regid=tilequay \
    --clear-groups ./QM57 --service 2>&1) && fail "service started without settings" || status=$?
[ "${status:-0}" -eq 2 ] || fail "no settings: exit status ${status:-0}, wanted 2 ($out)"
[ -f "$dir/QM57ini.txt" ] || fail "no template written by the service's user"
rm -rf "$dir"

# The service as its user, with the unit's limits that this machine can
# apply (no network, no capabilities, no new privileges) and a trace of the
# rest held to the unit's settings: two streams, the second without a
# picture for three updates, then with one again; then settings read again
# and a picture's arrival.
run=$(mktemp -d)
chmod 755 "$run"
mkdir -p "$run/bin" "$run/s/cam1/Older" "$run/s/cam2/Older" "$run/web/Images"
cp /opt/tilequay/QM57 "$run/bin/"
picture() { # a small picture written a minute ago, as a camera's upload is
    { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00'
      printf '\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00'
      head -c 2000 /dev/zero
      printf '\xff\xd9'; } >"$1"
    touch -d '1 minute ago' "$1"
}
picture "$run/s/cam1/a.jpg"
settings() { # $1: more [Misc] lines
    printf '[Misc]\r\nHow many images=2\r\nMinutes Per Update=0\r\n%s[Destinations]\r\n%s\r\n%s\r\n%s\r\nPath  1=cam1/\r\nPath  2=cam2/\r\n' \
        "$1" "Full drive path and name for output file=$run/web/index.htm" \
        "[Source Paths And Image Labels]" "Root for source data=$run/s/" >"$run/bin/QM57ini.txt"
}
settings ""
chown -R tilequay:tilequay "$run"
"$sink" "$run/notify.sock" >"$run/notified" &
sinkpid=$!
for _ in $(seq 100); do [ -S "$run/notify.sock" ] && break; sleep 0.1; done
strace -f -qq -o "$run/trace" unshare --net --ipc -- setpriv --reuid=tilequay --regid=tilequay \
    --clear-groups --no-new-privs --inh-caps=-all --bounding-set=-all -- \
    env -i NOTIFY_SOCKET="$run/notify.sock" "$run/bin/QM57" --service 2>"$run/log" &
tracer=$!
updates() { grep -c '^STATUS=Last update' "$run/notified" || true; }
waitfor() { # until the notify socket has heard $1 updates
    for _ in $(seq 300); do [ "$(updates)" -ge "$1" ] && return 0; sleep 0.1; done
    fail "no update $1 (heard: $(tr '\n' ' ' <"$run/notified"); log: $(cat "$run/log"))"
}
waitfor 1
grep -q '^READY=1$' "$run/notified" || fail "no READY=1"
service=$(ps -o pid= --ppid "$tracer" | tr -d ' ')
[ -n "$service" ] || fail "the traced service's process is not found"
for n in 2 3; do kill -USR1 "$service"; waitfor "$n"; done
picture "$run/s/cam2/b.jpg"
kill -USR1 "$service"
waitfor 4
# Read again with arrivals watched: a new picture brings an update of itself.
settings $'Seconds after a picture arrives=1\r\n'
kill -HUP "$service"
waitfor 5
picture "$run/s/cam1/c.jpg"
waitfor 6
kill -TERM "$service"
wait "$tracer" || fail "the service ended with status $? ($(cat "$run/log"))"
kill "$sinkpid"
grep -q '^STOPPING=1$' "$run/notified" || fail "no STOPPING=1"
[ -f "$run/web/Images/TmpImg02.jpg" ] || fail "no picture published under the limits"
[ "$(grep -c "Can't find anything to match" "$run/log")" -eq 1 ] ||
    fail "the empty stream's warning not logged once: $(cat "$run/log")"
grep -qx '<6>Stream 2: pictures again (repeated at 2 updates)' "$run/log" ||
    fail "the stream's return not logged: $(cat "$run/log")"
"$here/check_trace.sh" "$run/trace" "$run/bin/QM57" || fail "the run did what the unit stops"
rm -rf "$run"

out=$(dpkg --purge tilequay-daemon 2>&1)
! grep -q 'not empty so not removed' <<<"$out" || fail "purging the service's package: $out"
[ ! -e /opt/tilequay ] || fail "/opt/tilequay left after purge"
[ ! -e /lib/systemd/system/tilequay.service ] || fail "unit left after purge"
[ -d /opt ] || fail "/opt went with the package"

dpkg -i "$qt" >/dev/null
[ "$(/opt/tilequay-qt/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version of the window program"
grep -q 'libQt6Widgets' <<<"$(ldd /opt/tilequay-qt/QM57)" || fail "the window program without Qt Widgets"
grep -q '^\[Misc\]' /opt/tilequay-qt/QM57ini.txt || fail "no settings template beside the window program"
[ ! -e /lib/systemd/system/tilequay.service ] || fail "the window program's package brought the unit"
out=$(dpkg --purge tilequay-qt 2>&1)
! grep -q 'not empty so not removed' <<<"$out" || fail "purging the window program's package: $out"
[ ! -e /opt/tilequay-qt ] || fail "/opt/tilequay-qt left after purge"
trap - EXIT
echo "packages: built, installed, checked and purged"
