#!/usr/bin/env bash
# The ZIP for Windows: built with CPack, unpacked into an empty folder, and
# QM57.exe run from there under wine with no Qt on any path: it finds its
# DLLs beside itself, and its first start writes the settings template there.
# Every executable and DLL in it is stripped of its debugging sections.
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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
zip=Tilequay-$version-windows-x64.zip
[ -f "$zip" ] || fail "no ZIP named for version $version: $(ls Tilequay-*)"
source "$(dirname "$0")/../e2e/windows_desktop.sh"
tmp=$(mktemp -d)
startXvfb
trap 'stopXvfb; rm -rf "$tmp"' EXIT
unzip -q "$zip" -d "$tmp"
dir=$(ls -d "$tmp"/Tilequay-*)
for f in QM57.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll libcurl.dll libssh.dll licenses/curl/COPYING licenses/libssh/COPYING \
    platforms/qwindows.dll README.md; do
    [ -f "$dir/$f" ] || fail "$f is not in the ZIP"
done
while IFS= read -r -d '' binary; do
    if x86_64-w64-mingw32-objdump -h "$binary" | grep -q ' \.debug_'; then
        fail "${binary#$dir/} is not stripped"
    fi
done < <(find "$dir" \( -name '*.exe' -o -name '*.dll' \) -print0)
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
[ "$(wine "$dir/QM57.exe" --version | tr -d '\r')" = "7 Feb 14 (a)" ] ||
    fail "QM57.exe from the ZIP did not run"
firstStart wine "$dir/QM57.exe" ||
    fail "no message box at the first start (platform plugin not found?), or not status 0"
grep -q $'^\\[Misc\\]\r$' "$dir/QM57ini.txt" || fail "no settings template beside QM57.exe"
echo "windows zip: $(du -h "$zip" | cut -f1), runs from the folder it is unpacked to"
