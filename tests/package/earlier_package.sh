#!/usr/bin/env bash
# Makes a stand-in for an earlier package.
#   earlier_package.sh NAME UNIT OUT_DEB
#     0.1, with its program in /opt/tilequay: the single package "tilequay"
#     or the first "tilequay-daemon". Its name, version, the files it held
#     (the program as a stub, the unit) and its own postrm, which deletes
#     /opt/tilequay/QM57ini.txt on purge. As the program wrote its settings
#     beside itself, the test writes them there: the untouched template or
#     settings someone edited.
#   earlier_package.sh --0.2-1 NEW_DEB OUT_DEB
#     tilequay-daemon 0.2-1: this build's files under that version, with
#     0.2-1's own maintainer scripts (earlier/0.2-1/), which took the 0.1
#     settings over by a copy and left them in /opt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
chmod 0755 "$root"
trap 'rm -rf "$root"' EXIT
if [ "$1" = --0.2-1 ]; then
    dpkg-deb -R "$2" "$root"
    rm -f "$root"/DEBIAN/{preinst,postinst,prerm,postrm,conffiles,md5sums}
    install -m 0755 "$here"/earlier/0.2-1/{preinst,postinst,prerm,postrm} "$root/DEBIAN/"
    install -m 0644 "$here/earlier/0.2-1/conffiles" "$root/DEBIAN/"
    sed -i 's/^Version: .*/Version: 0.2-1/' "$root/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$root" "$3" >/dev/null
    exit 0
fi
name=$1
unit=$2
out=$(realpath -m "$3")
install -d "$root/DEBIAN" "$root/opt/tilequay" "$root/lib/systemd/system"
printf '#!/bin/sh\nexit 0\n' >"$root/opt/tilequay/QM57"
chmod 755 "$root/opt/tilequay/QM57"
cp "$unit" "$root/lib/systemd/system/tilequay.service"
install -m 0755 "$here/earlier/postrm" "$root/DEBIAN/postrm"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: 0.1
Architecture: all
Maintainer: The Tilequay developers <tilequay@example.org>
Description: Web page of the latest pictures from up to 14 cameras
CONTROL
# As 0.1's build made it: a package that lists its own folder and nothing
# above it (not /opt, /lib, ...), so that its removal leaves those.
work=$root.ar
mkdir "$work"
trap 'rm -rf "$root" "$work"' EXIT
tar() { command tar --no-recursion --owner=0 --group=0 --numeric-owner "$@"; }
(cd "$root" && tar -czf "$work/data.tar.gz" ./opt/tilequay/ ./opt/tilequay/QM57 \
    ./lib/systemd/system/tilequay.service)
(cd "$root/DEBIAN" && tar -czf "$work/control.tar.gz" ./control ./postrm)
echo 2.0 >"$work/debian-binary"
rm -f "$out"
(cd "$work" && ar rc "$out" debian-binary control.tar.gz data.tar.gz)
