#!/usr/bin/env bash
# QM57.exe, a window program, started by hand from a console as
# "QM57 --service": it has no console of its own and no standard handles,
# so it attaches to the console it was started from; the console's Ctrl+C
# then stops it, after its update, with status 0. Without attaching, the
# Ctrl+C never reaches it.
# Usage: windows_console.sh QM57.exe WINE_RUN QT_PREFIX WINE_PREFIX CONSOLE_PARENT.exe
set -euo pipefail
exe=$1 winerun=$2 qt=$3 prefix=$4 parent=$5
for tool in wine Xvfb; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/windows_desktop.sh"
tmp=$(mktemp -d)
# A console with a window (wine's conhost) needs a display.
startXvfb
trap 'stopXvfb; rm -rf "$tmp"' EXIT
unset QT_QPA_PLATFORM

winpath() { printf 'Z:%s' "${1//\//\\}"; }
jpeg() { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00%s\xff\xd9' "$1"; }
mkdir -p "$tmp/bin" "$tmp/cams/a/Older" "$tmp/web/Images"
cp "$exe" "$tmp/bin/QM57.exe"
cp "$(dirname "$exe")"/libcurl.dll "$(dirname "$exe")"/libssh.dll "$tmp/bin/" # its transfer libraries
jpeg first >"$tmp/cams/a/p1.jpg"
printf '[Misc]\r\nHow many images=1\r\nMinutes Per Update=0\r\n[Source Paths And Image Labels]\r\nRoot for source data=%s\\\r\nPath  1=a\r\nLabel 1=Gate\r\n[Destinations]\r\nFull drive path and name for output file=%s\r\n' \
    "$(winpath "$tmp/cams")" "$(winpath "$tmp/web/index.htm")" >"$tmp/bin/QM57ini.txt"

# The Ctrl+C comes once the first update wrote its page: the service runs.
status=0
"$winerun" "$qt" "$prefix" "$parent" "$(winpath "$tmp/web/index.htm")" \
    "\"$(winpath "$tmp/bin/QM57.exe")\" --service" || status=$?
case $status in
0) ;;
90) fail "QM57 --service did not attach to the console it was started from (or wrote no page)" ;;
91) fail "the console's Ctrl+C did not stop QM57 --service" ;;
*) fail "QM57 --service ended with status $status after Ctrl+C" ;;
esac
cmp -s "$tmp/web/Images/TmpImg01.jpg" <(jpeg first) || fail "the service published nothing"
echo "windows console: QM57 --service attaches to the console it is started from; Ctrl+C stops it"
