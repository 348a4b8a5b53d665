#!/usr/bin/env bash
# The Debian packages on this machine: built with CPack and held to
# lintian, to their released versions' file lists and to their changelog;
# the service's installed alone (quietly), checked to bring nothing of the
# GUI, run as its user under the unit's limits and with its example
# settings, upgraded, removed and purged; the move from each earlier release
# (0.1's tilequay and tilequay-daemon, 0.2-1) by apt and by dpkg, its purge
# before or after, taking over edited settings and never the untouched
# template, leaving nothing in /opt; the window program's installed and
# purged, alone and beside the service's. A purge leaves every folder the
# system shares. Where systemd runs, the real unit is checked too (postinst
# starts it), and stopped before a copy runs by hand on the same settings.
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
for tool in strace systemd-analyze setpriv unshare lintian desktop-file-validate \
    dpkg-parsechangelog; do
    command -v "$tool" >/dev/null || fail "$tool is needed (tools/test installs it)"
done
systemd_runs=0
[ -d /run/systemd/system ] && systemd_runs=1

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
# lintian, its notes shown too (the hardening tags are notes): nothing it
# says is left, but what the overrides give a reason for.
for deb in "$daemon" "$qt"; do
    out=$(lintian --display-info --fail-on error,warning,info "$deb" 2>&1) ||
        fail "lintian on $deb: $out"
    out=$(grep -v 'running with root privileges' <<<"$out" || true)
    [ -z "$out" ] || fail "lintian on $deb: $out"
done
[ "$(dpkg-deb -f "$daemon" Version)" = "$(dpkg-deb -f "$qt" Version)" ] || fail "two versions"
# What each released version installed (released/PACKAGE_VERSION.list, the
# names dpkg-deb -c gives): the same version installs the same files, as an
# upgrade brings only a higher version. The manual's pages grow between
# releases, so they are left out of the comparison; the README is not.
names() { sed 's|^\./|/|' | grep -vE '^/usr/share/doc/[^/]+/[^/]+\.md(\.gz)?$' | grep -vE '/README\.md' || true; }
readme() { grep -E '^/usr/share/doc/[^/]+/README\.md(\.gz)?$' || true; }
for deb in "$daemon" "$qt"; do
    pkg=$(dpkg-deb -f "$deb" Package)
    version=$(dpkg-deb -f "$deb" Version)
    listed=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
    record=$here/released/${pkg}_$version.list
    [ -f "$record" ] || fail "$pkg $version: no list of what it installs; once it is released, record it: dpkg-deb -c $deb | awk '{ print \$6 }' | sed 's|^\\./|/|' >$record"
    changed=$(diff <(names <"$record"; readme <"$record") <(names <<<"$listed"; readme <<<"$listed")) ||
        fail "what $pkg installs changed, but its version $version did not: bump the version (VERSION in CMakeLists.txt, or TQ_DEB_REVISION in packaging/CMakeLists.txt), add its entry to packaging/changelog.Debian.in and record the new list in tests/package/released/ ($changed)"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$pkg/changelog.Debian.gz" | gunzip >"$build/changelog"
    [ "$(dpkg-parsechangelog -l "$build/changelog" -S Version)" = "$version" ] ||
        fail "$pkg $version: the changelog's latest entry is not this version"
    entries=$(dpkg-parsechangelog -l "$build/changelog" --format rfc822 --all | sed -n "s/^Version: //p")
    for released in "$here"/released/"$pkg"_*.list; do
        v=${released##*/"$pkg"_}
        v=${v%.list}
        dpkg --compare-versions "$version" ge "$v" || fail "$pkg $version is older than the released $v"
        grep -qx "$v" <<<"$entries" || fail "$pkg: the changelog has no entry for the released $v"
    done
    rm -f "$build/changelog"
done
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
grep -qx 'LimitCORE=0' "$units/tilequay-publish.service" ||
    fail "the publishing unit may write a core file, the password in it"

# /srv/tilequay goes afterwards only when the test made it: the service's
# data is never the package's to remove.
srv_made=0
[ -e /srv/tilequay ] || srv_made=1
# Nor are its users, which a purge leaves as Debian's packages do; the test
# takes away those it made, so that the next run's first install makes them
# again, as a machine's first does.
users_made=0
getent passwd tilequay >/dev/null || getent passwd tilequay-publish >/dev/null || users_made=1
purge() {
    # What a failed check left running (the notify sinks, a service) would
    # hold CTest's output open.
    local p
    for p in $(jobs -p) ${service:-}; do kill -TERM "$p" 2>/dev/null || true; done
    dpkg --purge tilequay-daemon tilequay-qt tilequay >/dev/null 2>&1 || true
    [ "$srv_made" = 0 ] || rm -rf /srv/tilequay
    if [ "$users_made" = 1 ]; then
        for u in tilequay tilequay-publish; do
            ! getent passwd "$u" >/dev/null || deluser --system "$u" >/dev/null 2>&1 || true
            ! getent group "$u" >/dev/null || delgroup --system "$u" >/dev/null 2>&1 || true
        done
    fi
}
trap purge EXIT
# A first install says nothing on standard error (adduser's warnings, say)
# but the units' enablement, as every package's that has a unit.
err=$(dpkg -i "$daemon" 2>&1 >/dev/null </dev/null) || fail "dpkg -i $daemon: $err"
err=$(grep -vE '^Created symlink /etc/systemd/system/[a-z.-]+\.wants/tilequay(-publish)?\.(service|socket) → /lib/systemd/system/tilequay(-publish)?\.(service|socket)\.$' <<<"$err" || true)
[ -z "$err" ] || fail "the first install printed on standard error: $err"
[ "$users_made" = 1 ] || echo "the users tilequay and tilequay-publish were there before: adduser not tried"

[ "$(/usr/lib/tilequay/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version from the installed path"
help=$(/usr/lib/tilequay/QM57 --help)
! grep -q -- '-service,' <<<"$help" || fail "--help lists Windows' --install-service: $help"
# --help and the manual page name the same options (test_command_line holds
# both to the parser's table); the settings are where the package put them.
options() { grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z-]*[a-z]?' | sed -E 's/^[^-]+//' | sort -u; }
man_options() { # the synopsis's bracket and the tags of OPTIONS
    zcat "$1" | awk '/^\.SH / { s = $2 } (s == "SYNOPSIS" && /^\.RB \[/) || (s == "OPTIONS" && tag) { print } { tag = ($0 == ".TP") }' |
        sed 's/\\-/-/g' | options
}
[ "$(options <<<"$help")" = "$(man_options /usr/share/man/man8/tilequay.8.gz)" ] ||
    fail "--help and tilequay(8) name other options: $(options <<<"$help" | tr '\n' ' ') / $(man_options /usr/share/man/man8/tilequay.8.gz | tr '\n' ' ')"
grep -q '/etc/tilequay/QM57ini.txt' <<<"$help" || fail "--help does not say where the settings are: $help"
! grep -q 'beside the executable' <<<"$help" || fail "--help: $help"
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
# The manual: every page of docs/ and the README, compressed over 4 kB.
docs=$here/../../docs
for page in "$docs"/*.md "$here/../../README.md"; do
    name=$(basename "$page")
    if [ "$(stat -c %s "$page")" -gt 4096 ]; then
        installed=/usr/share/doc/tilequay-daemon/$name.gz
        zcat "$installed" 2>/dev/null | cmp -s - "$page" || fail "no $installed, or not $page"
    else
        installed=/usr/share/doc/tilequay-daemon/$name
        cmp -s "$installed" "$page" || fail "no $installed, or not $page"
    fi
    [ "$(dpkg-deb -c "$qt" | awk '{ print $6 }' | grep -c "^\./usr/share/doc/tilequay-qt/${installed##*/}\$")" = 1 ] ||
        fail "$qt does not hold ${installed##*/}"
done
# Each unit's pages are there.
for u in /lib/systemd/system/tilequay.service /lib/systemd/system/tilequay-publish.service \
    /lib/systemd/system/tilequay-publish.socket; do
    docs_of=$(sed -n 's/^Documentation=//p' "$u")
    [ -n "$docs_of" ] || fail "$u names no documentation"
    for d in $docs_of; do
        case $d in
        file://*) [ -f "${d#file://}" ] || fail "$u: $d is not installed" ;;
        man:*)
            page=${d#man:}
            [ -f "/usr/share/man/man${page//[^0-9]/}/${page%%(*}.${page//[^0-9]/}.gz" ] ||
                fail "$u: $d is not installed" ;;
        *) fail "$u: $d is not an installed page" ;;
        esac
    done
done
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
# As the 0.1 program wrote it beside itself in /opt/tilequay.
template=$build/template.ini
cp "$dir/QM57ini.txt" "$template"
rm -rf "$dir"
out=$(env -u MAINPID /usr/lib/tilequay/QM57 --reload 2>&1) && fail "--reload without MAINPID: $out"
grep -q MAINPID <<<"$out" || fail "--reload without MAINPID: $out"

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
# Asked as the unit's ExecReload= asks, which returns once the settings are
# in force, told to the manager as RELOADING=1 (with its time) and then
# READY=1.
settings $'Seconds after a picture arrives=1\r\n'
env MAINPID="$service" setpriv --reuid=tilequay --regid=tilequay --clear-groups -- \
    "$run/bin/QM57" --reload || fail "--reload ended with status $?"
grep -q '^<6>Settings re-read' "$run/log" ||
    fail "--reload returned before the settings were re-read: $(cat "$run/log")"
told=$(sed -n '/^RELOADING=1$/,$p' "$run/notified")
[ "$(grep -c '^RELOADING=1$' "$run/notified")" -eq 1 ] ||
    fail "not one RELOADING=1: $(tr '\n' ' ' <"$run/notified")"
grep -qE '^MONOTONIC_USEC=[1-9][0-9]*$' <<<"$(sed -n 2p <<<"$told")" ||
    fail "RELOADING=1 without its time: $(tr '\n' ' ' <"$run/notified")"
grep -qx 'READY=1' <<<"$told" || fail "no READY=1 after RELOADING=1: $(tr '\n' ' ' <"$run/notified")"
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

# A page in a folder the service may not write in (a read-only mount here,
# as the unit's ReadWritePaths= leaves every folder but its own): the
# system's reason as ever, then, once, how to add the folder to the unit.
ro=$(mktemp -d)
chmod 755 "$ro"
mkdir -p "$ro/bin" "$ro/s/cam1/Older" "$ro/web/Images"
cp /usr/lib/tilequay/QM57 "$ro/bin/"
picture "$ro/s/cam1/a.jpg"
printf '[Misc]\r\nHow many images=1\r\nMinutes Per Update=0\r\n[Destinations]\r\n%s\r\n%s\r\n%s\r\nPath  1=cam1/\r\n' \
    "Full drive path and name for output file=$ro/web/index.htm" \
    "[Source Paths And Image Labels]" "Root for source data=$ro/s/" >"$ro/bin/QM57ini.txt"
chown -R tilequay:tilequay "$ro"
"$sink" "$ro/notify.sock" >"$ro/notified" &
sinkpid=$!
for _ in $(seq 100); do [ -S "$ro/notify.sock" ] && break; sleep 0.1; done
unshare --mount -- sh -c 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" &&
    exec setpriv --reuid=tilequay --regid=tilequay --clear-groups -- \
    env -i NOTIFY_SOCKET="$2" "$3" --service' sh "$ro/web" "$ro/notify.sock" "$ro/bin/QM57" 2>"$ro/log" &
service=$!
rostatus() { grep -c '^STATUS=Last update' "$ro/notified" || true; }
for n in 1 2; do
    for _ in $(seq 300); do [ "$(rostatus)" -ge "$n" ] && break; sleep 0.1; done
    [ "$(rostatus)" -ge "$n" ] || fail "read-only page: no update $n ($(cat "$ro/log"))"
    kill -USR1 "$service"
done
kill -TERM "$service"
wait "$service" || fail "read-only page: the service ended with status $? ($(cat "$ro/log"))"
kill "$sinkpid"
readonly_reason=$(perl -MPOSIX -e 'print strerror(EROFS)')
grep -qF "<3>Unable to create file \"$ro/web/index.htm\" $readonly_reason" "$ro/log" ||
    fail "read-only page: the failure's words changed: $(cat "$ro/log")"
[ "$(grep -c 'ReadWritePaths=' "$ro/log")" -eq 1 ] ||
    fail "read-only page: the unit's folders not told once: $(cat "$ro/log")"
grep -F 'ReadWritePaths=' "$ro/log" | grep -qF 'systemctl edit tilequay' ||
    fail "read-only page: no way to add the folder: $(cat "$ro/log")"
rm -rf "$ro"

# The installed service as its unit starts it, reading its settings through
# the link: $1 is the page they name, which its first update writes. Where
# systemd runs, the real unit first: started anew on these settings, it is
# active, writes the page and re-reads its settings before "systemctl
# reload" returns; then it is stopped, so that the copy run by hand has the
# settings to itself.
unit_runs() {
    local page=$1 cursor
    rm -f "$page"
    cursor=$(journalctl --show-cursor -n 0 -q 2>/dev/null | sed -n 's/^-- cursor: //p')
    journal() { journalctl -q -o cat -u tilequay.service ${cursor:+--after-cursor="$cursor"} 2>/dev/null || true; }
    systemctl restart tilequay.service || fail "systemctl restart tilequay: $(journal)"
    for _ in $(seq 300); do [ -f "$page" ] && break; sleep 0.1; done
    systemctl is-active --quiet tilequay.service ||
        fail "the unit is not active: $(systemctl status tilequay.service 2>&1; journal)"
    [ -f "$page" ] || fail "the unit wrote no $page: $(journal)"
    systemctl reload tilequay.service || fail "systemctl reload tilequay: $(journal)"
    # The journal may take a moment to show the line; a reload that returned
    # at once would show it only after the settings' quiet time, 500 ms.
    for _ in 1 2 3; do grep -q 'Settings re-read' <<<"$(journal)" && break; sleep 0.1; done
    grep -q 'Settings re-read' <<<"$(journal)" ||
        fail "systemctl reload returned before the settings were re-read: $(journal)"
    ! grep -q 'Unable to create' <<<"$(journal)" || fail "the unit: $(journal)"
    systemctl stop tilequay.service
    [ -n "${unit_told:-}" ] || echo "systemd runs here: the real unit checked too"
    unit_told=1
}
runs_installed() {
    local run page=$1
    [ "$systemd_runs" = 0 ] || unit_runs "$page"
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

# The settings file deleted, its link left: the service names the file and
# how the package brings it back (apt's --force-confmiss, dpkg's here), and
# writes no template over the link.
example=$here/../../packaging/daemon/QM57ini.txt
rm /etc/tilequay/QM57ini.txt
out=$(setpriv --reuid=tilequay --regid=tilequay --clear-groups -- env -i \
    /usr/lib/tilequay/QM57 --service 2>&1) && fail "the service started without its settings" || status=$?
[ "$status" -eq 2 ] || fail "no settings file: exit status $status, wanted 2 ($out)"
grep -qxF '<3>The settings file "/etc/tilequay/QM57ini.txt" is missing: "/usr/lib/tilequay/QM57ini.txt" is a link to it.' <<<"$out" ||
    fail "no settings file: $out"
grep -qF 'apt-get install --reinstall -o Dpkg::Options::=--force-confmiss tilequay-daemon' <<<"$out" ||
    fail "no settings file: not said how to have it back: $out"
! grep -q 'Unable to create\|template' <<<"$out" || fail "no settings file: $out"
[ "$(readlink /usr/lib/tilequay/QM57ini.txt)" = /etc/tilequay/QM57ini.txt ] || fail "the link was replaced"
dpkg -i --force-confmiss "$daemon" >/dev/null </dev/null
cmp -s "$example" /etc/tilequay/QM57ini.txt || fail "--force-confmiss did not bring the settings back"

# An upgrade keeps the edited settings and the unit's enablement; a remove
# keeps the settings; a purge takes them and the enablement links.
echo ';edited' >>/etc/tilequay/QM57ini.txt
dpkg -i "$daemon" >/dev/null </dev/null
grep -qx ';edited' /etc/tilequay/QM57ini.txt || fail "the upgrade overwrote the settings"
[ -L "$wants" ] || fail "the upgrade dropped the unit's enablement"
dpkg -r tilequay-daemon >/dev/null
grep -qx ';edited' /etc/tilequay/QM57ini.txt || fail "the remove took the settings"
[ ! -e /usr/lib/tilequay ] || fail "/usr/lib/tilequay left after remove"
purged() { # $1: what was done
    local out
    out=$(dpkg --purge tilequay-daemon 2>&1)
    ! grep -q 'not empty so not removed' <<<"$out" || fail "$1: purging the service's package: $out"
    [ ! -e /etc/tilequay ] || fail "$1: /etc/tilequay left after purge: $(ls -A /etc/tilequay)"
    [ ! -e /lib/systemd/system/tilequay.service ] || fail "$1: unit left after purge"
    [ ! -L "$wants" ] || fail "$1: the enablement link left after purge"
    [ ! -L /etc/systemd/system/tilequay.service ] || fail "$1: the unit left masked after purge"
    [ ! -L /etc/systemd/system/sockets.target.wants/tilequay-publish.socket ] ||
        fail "$1: the publishing socket's enablement link left after purge"
    [ ! -L /etc/systemd/system/tilequay-publish.socket ] ||
        fail "$1: the publishing socket left masked after purge"
    [ -d /usr/lib ] && [ -d /etc/systemd/system ] && [ -d /opt ] ||
        fail "$1: a shared folder went with the package"
}
purged "remove, then purge"

# The moves from the earlier releases. 0.1 (the single package tilequay, and
# the first tilequay-daemon) kept the program and its settings in
# /opt/tilequay, where the program wrote its template at its first start;
# 0.2-1 took the settings over by a copy and left them there. Each way, by
# apt or dpkg, with the earlier package purged after, or removed before:
# settings someone edited are taken over, the untouched template never (the
# package's example settings run instead), and /opt/tilequay is gone. The
# settings name their own page. After a purge, an install takes nothing
# over again.
earlier_single=$build/tilequay_0.1_all.deb
earlier_daemon=$build/tilequay-daemon_0.1_all.deb
earlier_02=$build/tilequay-daemon_0.2-1.deb
"$here/earlier_package.sh" tilequay "$unit" "$earlier_single"
"$here/earlier_package.sh" tilequay-daemon "$unit" "$earlier_daemon"
"$here/earlier_package.sh" --0.2-1 "$daemon" "$earlier_02"
old_settings() {
    printf '[Misc]\r\nHow many images=1\r\nMinutes Per Update=15\r\n[Source Paths And Image Labels]\r\nRoot for source data=/srv/tilequay/streams/\r\nPath  1=camera1/\r\n[Destinations]\r\nFull drive path and name for output file=/srv/tilequay/web/%s.htm\r\nSubfolder for scratch copies of images=Images/\r\n' "$1"
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = 'install ok installed' ]; }
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y "$@" 2>&1 </dev/null; }
# from: the 0.1 package; via: 0.2-1 on the way or not; how; settings.
while read -r from via how kind; do
    [ "$via" != - ] || via=
    case="0.1 $from${via:+ then $via}, $how, $kind"
    name=$from-${via:-0.1}-$how-$kind
    case $from in single) dpkg -i "$earlier_single" >/dev/null ;; daemon) dpkg -i "$earlier_daemon" >/dev/null ;; esac
    case $kind in
    edited | edited-again) old_settings "$name" >/opt/tilequay/QM57ini.txt ;;
    template) cp "$template" /opt/tilequay/QM57ini.txt ;;
    esac
    if [ "$via" = 0.2-1 ]; then
        # 0.2-1's own scripts: the settings copied, the copy left in /opt.
        dpkg -i "$earlier_02" >/dev/null 2>&1 </dev/null
        [ -f /opt/tilequay/QM57ini.txt ] || fail "$case: the 0.2-1 stand-in left nothing in /opt"
        # Edited in /etc since: what /opt holds is older.
        [ "$kind" != edited-again ] || echo ';edited in /etc' >>/etc/tilequay/QM57ini.txt
    fi
    case $how in
    apt)
        out=$(apt_get install "$build/$daemon") || fail "$case: apt-get install: $out"
        if [ "$from" = single ]; then
            out=$(apt_get purge tilequay) || fail "$case: apt-get purge tilequay: $out"
        fi ;;
    dpkg)
        out=$(dpkg -i "$daemon" 2>&1 </dev/null) || fail "$case: dpkg -i: $out"
        [ "$from" = daemon ] || dpkg --purge tilequay >/dev/null ;;
    removed-first)
        dpkg -r tilequay >/dev/null 2>&1
        out=$(dpkg -i "$daemon" 2>&1 </dev/null) || fail "$case: dpkg -i: $out"
        dpkg --purge tilequay >/dev/null ;;
    esac
    ! grep -q "unable to delete old directory '/opt/tilequay'" <<<"${out:-}" || fail "$case: $out"
    ! installed tilequay || fail "$case: the earlier package is still installed"
    [ "$(dpkg-query -W -f='${Version}' tilequay-daemon)" = "$(dpkg-deb -f "$daemon" Version)" ] ||
        fail "$case: not upgraded"
    [ ! -e /opt/tilequay ] || fail "$case: /opt/tilequay left: $(ls -A /opt/tilequay)"
    [ -d /opt ] || fail "$case: /opt went"
    leftover=
    case $kind in
    edited)
        cmp -s <(old_settings "$name") /etc/tilequay/QM57ini.txt ||
            fail "$case: the settings were not taken over"
        runs_installed "/srv/tilequay/web/$name.htm" ;;
    edited-again)
        cmp -s <(old_settings "$name"; echo ';edited in /etc') /etc/tilequay/QM57ini.txt ||
            fail "$case: the settings in use were not kept"
        # What /opt held is kept beside them, and goes with the purge.
        cmp -s <(old_settings "$name") /etc/tilequay/QM57ini.txt.from-0.1 ||
            fail "$case: the settings left in /opt were not kept beside"
        leftover=QM57ini.txt.from-0.1
        runs_installed "/srv/tilequay/web/$name.htm" ;;
    template)
        cmp -s "$example" /etc/tilequay/QM57ini.txt || fail "$case: the template was taken over"
        runs_installed /srv/tilequay/web/index.htm ;;
    esac
    [ "$(cd /etc/tilequay && ls -A | grep -vx QM57ini.txt | tr '\n' ' ')" = "${leftover:+$leftover }" ] ||
        fail "$case: /etc/tilequay holds $(ls -A /etc/tilequay)"
    purged "$case"
    dpkg -i "$daemon" >/dev/null </dev/null
    cmp -s "$example" /etc/tilequay/QM57ini.txt || fail "$case: purged and installed again, the settings were taken over again"
    purged "$case, installed again"
done <<'WAYS'
single - apt edited
single - apt template
single - dpkg edited
single - dpkg template
single - removed-first edited
single - removed-first template
daemon - apt edited
daemon - dpkg edited
daemon - dpkg template
daemon 0.2-1 dpkg edited
daemon 0.2-1 dpkg edited-again
daemon 0.2-1 apt template
single 0.2-1 dpkg edited
single 0.2-1 apt template
WAYS
rm -f "$earlier_single" "$earlier_daemon" "$earlier_02" "$template"
dpkg -i "$qt" >/dev/null
[ "$(/usr/lib/tilequay-qt/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version of the window program"
[ "$(setpriv --reuid=nobody --regid=nogroup --clear-groups -- env -u DISPLAY -u WAYLAND_DISPLAY \
    tilequay-qt --version)" = "7 Feb 14 (a)" ] || fail "tilequay-qt does not start for an ordinary user"
grep -q 'libQt6Widgets' <<<"$(ldd /usr/lib/tilequay-qt/QM57)" || fail "the window program without Qt Widgets"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY tilequay-qt --help)
[ "$(options <<<"$help")" = "$(man_options /usr/share/man/man1/tilequay-qt.1.gz)" ] ||
    fail "tilequay-qt --help and tilequay-qt(1) name other options: $(options <<<"$help" | tr '\n' ' ') / $(man_options /usr/share/man/man1/tilequay-qt.1.gz | tr '\n' ' ')"
grep -q '~/.config/tilequay/' <<<"$help" || fail "tilequay-qt --help does not say where the settings are: $help"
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
