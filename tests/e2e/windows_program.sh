#!/usr/bin/env bash
# The Windows program under wine in a real X server, as a user meets it:
# the first start writes the settings template beside the executable and
# ends; with settings, "Do It NOW" writes the page and the scratch copy and
# sweeps Older; "Quit" writes the settings back. The page must be the one
# the Linux build writes for the same folders (a golden file both compare).
# Usage: windows_program.sh QM57.exe WINE_RUN QT_PREFIX WINE_PREFIX SHOT.exe DATA_DIR ARTIFACTS
set -euo pipefail
exe=$1 winerun=$2 qt=$3 prefix=$4 shot=$5 data=$6 artifacts=$7
for tool in Xvfb xdotool wine; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/windows_desktop.sh"
tmp=$(mktemp -d)
startXvfb
trap 'stopXvfb; rm -rf "$tmp"' EXIT
# Wine takes the Windows user's locale from LC_ALL, installed here or not.
export LC_ALL=en_GB.UTF-8 TZ=UTC
unset QT_QPA_PLATFORM

winpath() { printf 'Z:%s' "${1//\//\\}"; }
start() {
    "$winerun" "$qt" "$prefix" "$tmp/bin/QM57.exe" >"$tmp/out.txt" 2>&1 &
    program=$!
}
ended() { # waits for the program to end; its exit status in $status
    status=timeout
    for _ in $(seq 300); do
        if ! kill -0 $program 2>/dev/null; then
            status=0
            wait $program || status=$?
            return
        fi
        sleep 0.1
    done
}

mkdir -p "$tmp/bin" "$tmp/cams/front/Older" "$tmp/web/Images" "$artifacts"
cp "$exe" "$tmp/bin/QM57.exe"
cp "$(dirname "$exe")"/libcurl.dll "$(dirname "$exe")"/libssh.dll "$tmp/bin/" # its transfer libraries

# First start: the template beside the executable, said in a message box.
firstStart "$winerun" "$qt" "$prefix" "$tmp/bin/QM57.exe" ||
    fail "the first start showed no message box, or did not end with status 0"
# The same bytes as Linux writes, but for the time it was made.
masked() { sed 's|^;Template originally created [0-9].*|;Template originally created (time)\r|' "$1"; }
cmp -s <(masked "$tmp/bin/QM57ini.txt") <(masked "$data/template.ini") ||
    fail "the template differs from the Linux one"

jpeg() { printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00%s\xff\xd9' "$1"; }
jpeg older >"$tmp/cams/front/a.jpg"
jpeg newest >"$tmp/cams/front/b.jpg"
touch -d "2024-05-01 08:00:00 UTC" "$tmp/cams/front/a.jpg"
touch -d "2024-05-01 09:30:04 UTC" "$tmp/cams/front/b.jpg"
printf '[Misc]\r\nHow many images=2\r\nMinutes Per Update=15\r\n\r\n[Source Paths And Image Labels]\r\nRoot for source data=%s\\\r\nPath  1=front\r\nLabel 1=Front door\r\nPath  2=back\\\r\n[Destinations]\r\nFull drive path and name for output file=%s\r\n[PosnAndSize]\r\nTop=20\r\nLeft=30\r\nHeight=300\r\nWidth=569\r\n' \
    "$(winpath "$tmp/cams")" "$(winpath "$tmp/web/index.htm")" >"$tmp/bin/QM57ini.txt"

start
main=$(window '^QM57- Tilequay, version 7 Feb 14 \(a\)$')
[ -n "$main" ] || fail "the main window did not show"
[ -n "$(window '^Messages$')" ] || fail "the Messages window did not show"
[ ! -e "$tmp/web/index.htm" ] || fail "a page was written at start-up"
xdotool mousemove --window "$main" $((24 + 48)) $((8 + 12)) click 1
for _ in $(seq 200); do [ -e "$tmp/web/index.htm" ] && break; sleep 0.1; done
[ -e "$tmp/web/index.htm" ] || fail "Do It NOW wrote no page"
sleep 1
"$winerun" "$qt" "$prefix" "$shot" "$(winpath "$artifacts/windows-program.png")" ||
    echo "note: no screenshot"
xdotool mousemove --window "$main" $((360 + 21)) $((8 + 12)) click 1
ended
[ "$status" = 0 ] || fail "Quit ended the program with status $status"

cmp "$tmp/web/index.htm" "$data/e2e_program_page.htm" || fail "the page differs from the Linux build's"
cmp -s "$tmp/web/Images/TmpImg01.jpg" <(jpeg newest) || fail "the scratch copy is not the newest picture"
cmp -s "$tmp/cams/front/Older/a.jpg" <(jpeg older) || fail "the older picture was not swept"
[ ! -e "$tmp/cams/front/a.jpg" ] || fail "the older picture is still in the stream folder"
grep -q $'^Label 2=Img2\r$' "$tmp/bin/QM57ini.txt" || fail "Quit did not write the settings back"
grep -q $'^Width=569\r$' "$tmp/bin/QM57ini.txt" || fail "the window's place was not kept"
echo "windows program: first start, Do It NOW and Quit as on Linux"
