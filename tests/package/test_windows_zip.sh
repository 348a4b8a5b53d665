#!/usr/bin/env bash
# The ZIP for Windows: built with CPack, unpacked into an empty folder, and
# QM57.exe run from there under wine with no Qt on any path: it finds its
# DLLs beside itself, and its first start writes the settings template there.
# Usage: test_windows_zip.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in wine unzip Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }
cd "$build"
rm -f Tilequay-*-windows-x64.zip
cpack -G ZIP >/dev/null
zip=$(ls Tilequay-*-windows-x64.zip)
tmp=$(mktemp -d)
display=70
while [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp"
dir=$(ls -d "$tmp"/Tilequay-*)
for f in QM57.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll platforms/qwindows.dll README.md; do
    [ -f "$dir/$f" ] || fail "$f is not in the ZIP"
done
if x86_64-w64-mingw32-objdump -h "$dir/QM57.exe" | grep -q '\.debug_info'; then
    fail "QM57.exe is not stripped"
fi
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all DISPLAY=:$display
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
[ "$(wine "$dir/QM57.exe" --version | tr -d '\r')" = "7 Feb 14 (a)" ] ||
    fail "QM57.exe from the ZIP did not run"
wine "$dir/QM57.exe" >/dev/null 2>&1 &
program=$!
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^QM57$' 2>/dev/null | head -n1)
[ -n "$box" ] || fail "no message box at the first start (platform plugin not found?)"
xdotool key --window "$box" Return
wait $program || fail "the first start ended with status $?"
grep -q $'^\\[Misc\\]\r$' "$dir/QM57ini.txt" || fail "no settings template beside QM57.exe"
echo "windows zip: $(du -h "$zip" | cut -f1), runs from the folder it is unpacked to"
