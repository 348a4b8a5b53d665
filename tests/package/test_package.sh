#!/usr/bin/env bash
# The Debian package on this machine: built with CPack, installed with dpkg,
# the installed program and unit checked, then purged again.
# Usage: test_package.sh BUILD_DIR. Needs root (exit 77: skipped).
set -euo pipefail
build=$1
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' tilequay 2>/dev/null | grep -q 'install ok installed'; then
    echo "skipped: a tilequay package is already installed here; not touching it"
    exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }

cd "$build"
rm -f tilequay_*.deb
cpack -G DEB >/dev/null
deb=$(ls tilequay_*.deb)
trap 'dpkg --purge tilequay >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null

[ "$(/opt/tilequay/QM57 --version)" = "7 Feb 14 (a)" ] || fail "--version from the installed path"
[ -f /lib/systemd/system/tilequay.service ] || fail "no unit file installed"
getent passwd tilequay >/dev/null || fail "no tilequay user"
[ "$(stat -c %U /srv/tilequay)" = tilequay ] || fail "/srv/tilequay not owned by tilequay"
grep -q '^\[Misc\]' /opt/tilequay/QM57ini.txt || fail "no settings template beside the program"
if command -v systemd-analyze >/dev/null; then
    out=$(systemd-analyze verify /lib/systemd/system/tilequay.service 2>&1) ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify warned: $out"
else
    echo "note: systemd-analyze not here; unit not verified"
fi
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

dpkg --purge tilequay >/dev/null
trap - EXIT
[ ! -e /opt/tilequay/QM57 ] || fail "program left after purge"
[ ! -e /lib/systemd/system/tilequay.service ] || fail "unit left after purge"
echo "package: built, installed, checked and purged"
