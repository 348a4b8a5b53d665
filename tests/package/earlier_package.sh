#!/usr/bin/env bash
# Makes a stand-in for an earlier package 0.1 with its program in
# /opt/tilequay: the single package "tilequay", or the first
# "tilequay-daemon". Its name, version, the files it held (the program as a
# stub, the unit) and its own postrm, which deletes
# /opt/tilequay/QM57ini.txt on purge.
# Usage: earlier_package.sh NAME UNIT OUT_DEB
set -euo pipefail
name=$1
unit=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
chmod 0755 "$root"
trap 'rm -rf "$root"' EXIT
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
dpkg-deb --root-owner-group -b "$root" "$out" >/dev/null
