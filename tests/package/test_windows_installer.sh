#!/usr/bin/env bash
# The installer for Windows, under wine in a prefix of its own: built with
# CPack's NSIS generator, run silently (/S) as an ordinary user; the
# installed QM57.exe starts and its first start writes the settings
# template beside it; a second install keeps an edited settings file; the
# uninstaller removes what it installed and leaves the settings, unless
# asked with /REMOVESETTINGS.
# Usage: test_windows_installer.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in wine makensis Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }
cd "$build"
rm -f Tilequay-*-windows-x64.exe
cpack -G NSIS >/dev/null
installer=$(ls "$PWD"/Tilequay-*-windows-x64.exe)

export WINEPREFIX=$build/wine-prefix-installer WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
source "$(dirname "$0")/../e2e/windows_desktop.sh"
startXvfb
trap 'stopXvfb; wineserver -k 2>/dev/null || true' EXIT

user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n1)
home=$WINEPREFIX/drive_c/users/$user
dir=$home/AppData/Local/Programs/Tilequay
menu=$home/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Tilequay

install() {
    wine "$installer" /S
    wineserver -w
}
install
for f in QM57.exe Qt6Core.dll platforms/qwindows.dll Uninstall.exe; do
    [ -f "$dir/$f" ] || fail "$f not installed in %LOCALAPPDATA%\\Programs\\Tilequay"
done
[ -f "$menu/Tilequay.lnk" ] || fail "no Start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tilequay' >/dev/null 2>&1 ||
    fail "no entry in the user's installed programs"

# The installed program's first start: the template beside it.
firstStart wine "$dir/QM57.exe" ||
    fail "the installed program's first start showed no message or did not end with status 0"
grep -q $'^\\[Misc\\]\r$' "$dir/QM57ini.txt" || fail "no settings template beside QM57.exe"

# An install over it keeps the user's settings.
printf 'Label 1=Mine\r\n' >>"$dir/QM57ini.txt"
cp "$dir/QM57ini.txt" "$build/edited.ini"
rm "$dir/Qt6Core.dll" # as if an older version lacked it
install
cmp -s "$dir/QM57ini.txt" "$build/edited.ini" || fail "a second install changed the settings"
[ -f "$dir/Qt6Core.dll" ] || fail "a second install did not put the program files back"

# Uninstalled: the program goes, the settings stay.
wine "$dir/Uninstall.exe" /S
wineserver -w
for f in QM57.exe Qt6Core.dll platforms/qwindows.dll Uninstall.exe; do
    [ ! -e "$dir/$f" ] || fail "$f left after uninstalling"
done
[ ! -e "$menu/Tilequay.lnk" ] || fail "the Start-menu entry was left"
cmp -s "$dir/QM57ini.txt" "$build/edited.ini" || fail "uninstalling took the settings"
[ "$(ls "$dir")" = QM57ini.txt ] || fail "left besides the settings: $(ls "$dir")"

# Asked to, it takes the settings too.
install
wine "$dir/Uninstall.exe" /S /REMOVESETTINGS
wineserver -w
[ ! -e "$dir" ] || fail "left after uninstalling with /REMOVESETTINGS: $(ls "$dir")"
rm -f "$build/edited.ini"
echo "windows installer: per-user install, first start, reinstall keeps the settings, uninstall"
