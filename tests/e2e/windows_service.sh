#!/usr/bin/env bash
# QM57.exe as a Windows service under wine's Service Control Manager: it is
# registered with --install-service, started, asked for an update (control
# 128), to re-read its settings (paramchange) and to stop, its log lines
# asserted; a stop that comes during an update lets the update finish; then
# it is removed with --remove-service. A wine prefix of its own, so that the
# service never starts in the other tests' one.
# Usage: windows_service.sh QM57.exe QT_PREFIX SERVICE_CONTROL.exe WORK_DIR
set -euo pipefail
exe=$1 qt=$2 control=$3 work=$4
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }
fail() {
    echo "FAIL: $*"
    [ -f "$dir/bin/QM57log.txt" ] && sed 's/^/  log: /' "$dir/bin/QM57log.txt"
    exit 1
}
export WINEPREFIX=$work/wine-prefix-service WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
dir=$work/service-test
rm -rf "$dir"
# Wine ends a service with the last program of the session: the server stays.
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
fi
wineserver -p
trap 'wine sc stop tilequay >/dev/null 2>&1 || true; wineserver -k 2>/dev/null || true' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }
jpeg() { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00%s\xff\xd9' "$1"; }
state() { wine sc query tilequay 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'; }
waitFor() { # CONDITION-COMMAND...: up to 60 s
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}
isState() { [ "$(state)" = "$1" ]; }
logHas() { grep -q -- "$1" "$dir/bin/QM57log.txt" 2>/dev/null; }

# An installed copy: the executable with its DLLs beside it.
mkdir -p "$dir/bin/platforms" "$dir/cams/a/Older" "$dir/web/Images"
cp "$exe" "$dir/bin/QM57.exe"
cp "$(dirname "$exe")"/libcurl.dll "$(dirname "$exe")"/libssh.dll "$dir/bin/" # its transfer libraries
for dll in Qt6Core Qt6Gui Qt6Widgets libstdc++-6 libgcc_s_seh-1 libwinpthread-1; do
    cp "$qt/bin/$dll.dll" "$dir/bin/"
done
jpeg first >"$dir/cams/a/p1.jpg"
touch -d "2024-05-01 08:00:00 UTC" "$dir/cams/a/p1.jpg"
settings() {
    printf '[Misc]\r\nHow many images=1\r\nMinutes Per Update=0\r\n[Source Paths And Image Labels]\r\nRoot for source data=%s\\\r\nPath  1=a\r\nLabel 1=%s\r\n[Destinations]\r\nFull drive path and name for output file=%s\r\n' \
        "$(winpath "$dir/cams")" "$1" "$(winpath "$dir/web/index.htm")" >"$dir/bin/QM57ini.txt"
}
settings "Gate"

out=$(wine "$(winpath "$dir/bin/QM57.exe")" --install-service | tr -d '\r')
[ "$out" = "The service tilequay is registered; it starts with --service." ] ||
    fail "--install-service said: $out"
isState STOPPED || fail "a new service is not stopped: $(state)"
wine sc start tilequay >/dev/null
waitFor isState RUNNING || fail "the service did not report RUNNING"
waitFor logHas '<6>Started: 1 streams, an update every 0 minutes' || fail "no start line"
waitFor test -f "$dir/web/Images/TmpImg01.jpg" || fail "no update at start"
grep -q 'Gate' "$dir/web/index.htm" || fail "the page lacks the stream's label"
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8} <6>Started' "$dir/bin/QM57log.txt" ||
    fail "the log's lines carry no time"

# Control 128: an update now.
jpeg second >"$dir/cams/a/p2.jpg"
touch -d "2024-05-01 09:00:00 UTC" "$dir/cams/a/p2.jpg"
wine "$control" tilequay 128 || fail "control 128 was refused"
waitFor test -f "$dir/cams/a/Older/p1.jpg" || fail "control 128 ran no update"
waitFor cmp -s "$dir/web/Images/TmpImg01.jpg" <(jpeg second) || fail "the newest is not published"

# paramchange: the settings read again.
settings "Garden"
wine "$control" tilequay paramchange || fail "paramchange was refused"
waitFor logHas '<6>Settings re-read: 1 streams' || fail "paramchange did not re-read the settings"
wine "$control" tilequay 128
waitFor grep -q 'Garden' "$dir/web/index.htm" || fail "the re-read label is not on the page"

# A stop during an update: the update finishes, every older picture swept.
for i in $(seq 3000); do jpeg "old $i" >"$dir/cams/a/o$i.jpg"; done
touch -d "2024-04-01 00:00:00 UTC" "$dir"/cams/a/o*.jpg
wine "$control" tilequay 128
sleep 0.3
wine sc stop tilequay >/dev/null
during=$(state)
[ "$during" = STOP_PENDING ] || fail "the stop did not come during the update (state $during)"
waitFor isState STOPPED || fail "the service did not report STOPPED"
logHas '<6>Stopped' || fail "no stop line"
left=$(ls "$dir/cams/a" | grep -c '^o' || true)
swept=$(ls "$dir/cams/a/Older" | grep -c '^o' || true)
[ "$left" = 0 ] && [ "$swept" = 3000 ] ||
    fail "the stop cut the update short: $left left, $swept swept"

out=$(wine "$(winpath "$dir/bin/QM57.exe")" --remove-service | tr -d '\r')
[ "$out" = "The service tilequay is removed." ] || fail "--remove-service said: $out"
! wine sc query tilequay >/dev/null 2>&1 || fail "the service is still registered"
echo "windows service: registered, started, updated, re-read, stopped after its update, removed"
