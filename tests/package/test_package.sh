#!/usr/bin/env bash
# The Debian packages on this machine: built with CPack and held to
# lintian; the service's installed alone, checked to bring nothing of the
# GUI, run as its user under the unit's limits and with its example
# settings, upgraded, removed and purged; the move from the earlier single
# package by apt and by dpkg, its purge before or after, keeping the
# settings; the window program's installed and purged, alone and beside the
# service's. A purge leaves every folder the system shares.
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
# Nor left as settings only: the test installs and purges each of them.
for p in tilequay tilequay-daemon tilequay-qt; do
    case $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) in
    '' | *not-installed) ;;
    *)
        echo "skipped: the package $p is already here; not touching it"
        exit 77
        ;;
    esac
done
fail() { echo "FAIL: $*"; exit 1; }
# Texts are captured before grep -q reads them: grep -q at the end of a pipe
# stops reading at its first match, and under pipefail the writer's SIGPIPE
# then fails the check now and then.
for tool in strace systemd-analyze setpriv unshare lintian desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is needed (tools/test installs it)"
done

cd "$build"
rm -f tilequay*.deb
cpack -G DEB >/dev/null
daemon=$(ls tilequay-daemon_*.deb)
qt=$(ls tilequay-qt_*.deb)

# Every folder a package lists is root's and open to all, as the system's
# own are: dpkg would give a folder shared with them the package's mode.
for deb in "$daemon" "$qt"; do
    odd=$(dpkg-deb -c "$deb" | awk '$6 ~ /\/$/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' || true)
    [ -z "$odd" ] || fail "$deb lists folders not as the system's: $odd"
done
# lintian: no error on either package; its warnings are shown.
for deb in "$daemon" "$qt"; do
    out=$(lintian --fail-on error "$deb" 2>&1) || fail "lintian on $deb: $out"
    out=$(grep -v 'running with root privileges' <<<"$out" || true)
    [ -z "$out" ] || echo "lintian on $deb: $out"
done
[ "$(dpkg-deb -f "$daemon" Version)" = "$(dpkg-deb -f "$qt" Version)" ] || fail "two versions"
dpkg --compare-versions "$(dpkg-deb -f "$daemon" Version)" gt 0.1 ||
    fail "not above the earlier package's version 0.1"
[ "$(dpkg-deb -f "$daemon" Description | head -1)" != "$(dpkg-deb -f "$qt" Description | head -1)" ] ||
    fail "the two packages share a short description"
! dpkg-deb -f "$daemon" Description | grep -qE '^  ' || fail "an indented line in the description"
dpkg-deb --fsys-tarfile "$qt" | tar -xO ./usr/share/applications/tilequay.desktop >"$build/tilequay.desktop"
out=$(desktop-file-validate "$build/tilequay.desktop" 2>&1) || fail "desktop-file-validate: $out"
rm -f "$build/tilequay.desktop"
depends=$(dpkg-deb -f "$daemon" Depends)
grep -q 'libqt6core6' <<<"$depends" || fail "the service's package does not depend on Qt Core: $depends"
! grep -qE 'libqt6(gui|widgets|opengl)|libx11|libgl' <<<"$depends" ||
    fail "the service's package depends on GUI libraries: $depends"
grep -q 'libqt6widgets6' <<<"$(dpkg-deb -f "$qt" Depends)" ||
    fail "the window program's package does not depend on Qt Widgets"

# Both processes' units: the service's, which reads the uploads and has no
# network, and the publishing one's, which has a network and no uploads.
units=$(dirname "$unit")
for u in "$unit" "$units/tilequay-publish.service"; do
    out=$(systemd-analyze security --offline=true "$u" 2>&1)
    exposure=$(sed -nE 's/.*Overall exposure level for .*: ([0-9.]+).*/\1/p' <<<"$out")
    [ -n "$exposure" ] || fail "no exposure from systemd-analyze: $out"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
        fail "the exposure of $(basename "$u") is $exposure, over 2.0"
    echo "the exposure of $(basename "$u"): $exposure"
done
grep -qx 'PrivateNetwork=yes' "$unit" || fail "the service's unit has a network"
grep -qx 'InaccessiblePaths=-/srv/tilequay' "$units/tilequay-publish.service" ||
    fail "the publishing unit sees the stream folders"

# /srv/tilequay goes afterwards only when the test made it: the service's
# data is never the package's to remove.
srv_made=0
[ -e /srv/tilequay ] || srv_made=1
purge() {
    dpkg --purge tilequay-daemon tilequay-qt tilequay >/dev/null 2>&1 || true
    [ "$srv_made" = 0 ] || rm -rf /srv/tilequay
}
trap purge EXIT
dpkg -i "$daemon" >/dev/null

[ "$(/usr/lib/tilequay/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version from the installed path"
help=$(/usr/lib/tilequay/QM57 --help)
! grep -q -- '-service,' <<<"$help" || fail "--help lists Windows' --install-service: $help"
gui=$(ldd /usr/lib/tilequay/QM57 | grep -E 'libQt6(Gui|Widgets|OpenGL)|libX11|libGL|libEGL|libxcb' || true)
[ -z "$gui" ] || fail "the service's program loads GUI libraries: $gui"
[ -f /lib/systemd/system/tilequay.service ] || fail "no unit file installed"
getent passwd tilequay >/dev/null || fail "no tilequay user"
[ "$(stat -c %U /srv/tilequay)" = tilequay ] || fail "/srv/tilequay not owned by tilequay"
# The settings: a conffile in /etc, reached through a root-owned link
# beside the program.
[ "$(readlink /usr/lib/tilequay/QM57ini.txt)" = /etc/tilequay/QM57ini.txt ] ||
    fail "no link to /etc/tilequay/QM57ini.txt beside the program"
[ "$(stat -c %U /usr/lib/tilequay/QM57ini.txt)" = root ] || fail "the settings link is not root's"
grep -qx ' /etc/tilequay/QM57ini.txt [0-9a-f]*' <<<"$(dpkg-query -W -f='${Conffiles}\n' tilequay-daemon)" ||
    fail "/etc/tilequay/QM57ini.txt is not a conffile"
for d in /srv/tilequay/streams/camera1/Older /srv/tilequay/web/Images; do
    [ "$(stat -c %U "$d" 2>/dev/null)" = tilequay ] || fail "$d not made for the user tilequay"
done
[ -f /usr/share/doc/tilequay-daemon/copyright ] || fail "no copyright file"
gzip -t /usr/share/doc/tilequay-daemon/changelog.Debian.gz || fail "no changelog"
getent passwd tilequay-publish >/dev/null || fail "no user tilequay-publish for the publishing process"
wants=/etc/systemd/system/multi-user.target.wants/tilequay.service
[ -L "$wants" ] || fail "the unit is not enabled by the install"
[ -L /etc/systemd/system/sockets.target.wants/tilequay-publish.socket ] ||
    fail "the publishing socket is not enabled by the install"
out=$(systemd-analyze verify /lib/systemd/system/tilequay.service \
    /lib/systemd/system/tilequay-publish.service /lib/systemd/system/tilequay-publish.socket 2>&1) ||
    fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warned: $out"

# The program as the service's user, with no display and no settings: it
# writes the template beside itself and ends with status 2.
dir=$(mktemp -d)
cp /usr/lib/tilequay/QM57 "$dir/"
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
cp /usr/lib/tilequay/QM57 "$run/bin/"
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

# The installed service as its unit starts it, reading its settings through
# the link: $1 is the page they name, which its first update writes.
runs_installed() {
    local run page=$1
    run=$(mktemp -d)
    chmod 755 "$run"
    rm -f "$page"
    "$sink" "$run/notify.sock" >"$run/notified" &
    local sinkpid=$!
    for _ in $(seq 100); do [ -S "$run/notify.sock" ] && break; sleep 0.1; done
    setpriv --reuid=tilequay --regid=tilequay --clear-groups -- \
        env -i NOTIFY_SOCKET="$run/notify.sock" /usr/lib/tilequay/QM57 --service 2>"$run/log" &
    local service=$!
    for _ in $(seq 300); do
        grep -q '^STATUS=Last update' "$run/notified" && break
        kill -0 "$service" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$service" 2>/dev/null || true
    local status=0
    wait "$service" || status=$?
    kill "$sinkpid"
    wait "$sinkpid" 2>/dev/null || true
    [ "$status" -eq 0 ] || fail "the installed service ended with status $status: $(cat "$run/log")"
    [ -f "$page" ] || fail "the installed service wrote no $page: $(cat "$run/log")"
    ! grep -q 'Unable to create' "$run/log" || fail "the installed service: $(cat "$run/log")"
    rm -rf "$run"
}

# The example settings run as they are.
picture /srv/tilequay/streams/camera1/a.jpg
chown tilequay:tilequay /srv/tilequay/streams/camera1/a.jpg
runs_installed /srv/tilequay/web/index.htm
[ -f /srv/tilequay/web/Images/TmpImg01.jpg ] || fail "the example settings published no picture"

# An upgrade keeps the edited settings and the unit's enablement; a remove
# keeps the settings; a purge takes them and the enablement links.
echo ';edited' >>/etc/tilequay/QM57ini.txt
dpkg -i "$daemon" >/dev/null </dev/null
grep -qx ';edited' /etc/tilequay/QM57ini.txt || fail "the upgrade overwrote the settings"
[ -L "$wants" ] || fail "the upgrade dropped the unit's enablement"
dpkg -r tilequay-daemon >/dev/null
grep -qx ';edited' /etc/tilequay/QM57ini.txt || fail "the remove took the settings"
[ ! -e /usr/lib/tilequay ] || fail "/usr/lib/tilequay left after remove"
out=$(dpkg --purge tilequay-daemon 2>&1)
! grep -q 'not empty so not removed' <<<"$out" || fail "purging the service's package: $out"
[ ! -e /etc/tilequay ] || fail "/etc/tilequay left after purge"
[ ! -e /lib/systemd/system/tilequay.service ] || fail "unit left after purge"
[ ! -L "$wants" ] || fail "the enablement link left after purge"
[ ! -L /etc/systemd/system/tilequay.service ] || fail "the unit left masked after purge"
[ ! -L /etc/systemd/system/sockets.target.wants/tilequay-publish.socket ] ||
    fail "the publishing socket's enablement link left after purge"
[ ! -L /etc/systemd/system/tilequay-publish.socket ] ||
    fail "the publishing socket left masked after purge"
[ -d /usr/lib ] && [ -d /etc/systemd/system ] || fail "a shared folder went with the package"

# The move from the earlier package, which kept its settings in
# /opt/tilequay: by apt or dpkg, with its purge after the move, or its
# remove before and purge after. The settings name their own page.
earlier=$build/tilequay_0.1_all.deb
"$here/earlier_package.sh" tilequay "$unit" "$earlier"
old_settings() {
    printf '[Misc]\r\nHow many images=1\r\nMinutes Per Update=15\r\n[Source Paths And Image Labels]\r\nRoot for source data=/srv/tilequay/streams/\r\nPath  1=camera1/\r\n[Destinations]\r\nFull drive path and name for output file=/srv/tilequay/web/%s.htm\r\nSubfolder for scratch copies of images=Images/\r\n' "$1"
}
for way in apt dpkg removed-first; do
    dpkg -i "$earlier" >/dev/null
    old_settings "$way" >/opt/tilequay/QM57ini.txt
    case $way in
    apt)
        out=$(DEBIAN_FRONTEND=noninteractive apt-get install -y "$build/$daemon" 2>&1 </dev/null) ||
            fail "apt-get install over the earlier package: $out"
        out=$(apt-get purge -y tilequay 2>&1 </dev/null) || fail "apt-get purge tilequay: $out" ;;
    dpkg)
        dpkg -i "$daemon" >/dev/null </dev/null
        dpkg --purge tilequay >/dev/null ;;
    removed-first)
        dpkg -r tilequay >/dev/null
        dpkg -i "$daemon" >/dev/null </dev/null
        dpkg --purge tilequay >/dev/null ;;
    esac
    [ "$(dpkg-query -W -f='${Status}' tilequay 2>/dev/null || true)" != 'install ok installed' ] ||
        fail "$way: the earlier package is still installed"
    cmp -s <(old_settings "$way") /etc/tilequay/QM57ini.txt || fail "$way: the settings were not kept"
    runs_installed "/srv/tilequay/web/$way.htm"
    dpkg --purge tilequay-daemon >/dev/null
done
rm -f "$earlier"
# The first tilequay-daemon kept its settings in /opt/tilequay too; an
# upgrade from it takes them over.
earlier=$build/tilequay-daemon_0.1_all.deb
"$here/earlier_package.sh" tilequay-daemon "$unit" "$earlier"
dpkg -i "$earlier" >/dev/null
old_settings upgrade >/opt/tilequay/QM57ini.txt
dpkg -i "$daemon" >/dev/null </dev/null
cmp -s <(old_settings upgrade) /etc/tilequay/QM57ini.txt || fail "upgrade: the settings were not kept"
runs_installed /srv/tilequay/web/upgrade.htm
dpkg --purge tilequay-daemon >/dev/null
rm -rf /opt/tilequay "$earlier"

dpkg -i "$qt" >/dev/null
[ "$(/usr/lib/tilequay-qt/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version of the window program"
[ "$(setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -u DISPLAY -u WAYLAND_DISPLAY \
    tilequay-qt --version)" = "7 Feb 14 (a)" ] || fail "tilequay-qt does not start for an ordinary user"
grep -q 'libQt6Widgets' <<<"$(ldd /usr/lib/tilequay-qt/QM57)" || fail "the window program without Qt Widgets"
[ ! -e /lib/systemd/system/tilequay.service ] || fail "the window program's package brought the unit"
for size in 16 24 32 48 64 128 256; do
    [ -f /usr/share/icons/hicolor/${size}x${size}/apps/tilequay.png ] || fail "no ${size}px icon"
done
[ -f /usr/share/applications/tilequay.desktop ] || fail "no desktop entry"
[ -f /usr/share/doc/tilequay-qt/copyright ] || fail "no copyright file for the window program"
# Beside the service's package, and purged apart from it.
dpkg -i "$daemon" >/dev/null </dev/null
runs_installed /srv/tilequay/web/index.htm
out=$(dpkg --purge tilequay-qt 2>&1)
! grep -q 'not empty so not removed' <<<"$out" || fail "purging the window program's package: $out"
[ ! -e /usr/lib/tilequay-qt ] || fail "/usr/lib/tilequay-qt left after purge"
[ -x /usr/lib/tilequay/QM57 ] || fail "purging the window program took the service's"
dpkg --purge tilequay-daemon >/dev/null
trap - EXIT
purge
echo "packages: built, linted, installed, upgraded, moved to, removed and purged"
