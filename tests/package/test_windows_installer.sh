#!/usr/bin/env bash
# The installer for Windows, under wine in a prefix of its own: built with
# CPack's NSIS generator, run silently (/S) as an ordinary user; the
# Start-menu entries for the program and its settings file point where they
# should, with the program's icon, and a silent install opens nothing; the
# installed QM57.exe starts and its first start writes the settings
# template beside it; a second install keeps an edited settings file; the
# uninstaller removes what it installed and leaves the settings, unless
# asked with /REMOVESETTINGS; installed by hand, the finish page opens the
# settings file on a first install and not over existing settings, and
# the uninstaller's question keeps the settings unless answered "Yes".
# Usage: test_windows_installer.sh BUILD_DIR SHORTCUT_FACTS.exe EXE_FACTS.exe
set -euo pipefail
build=$1 shortcutFacts=$2 exeFacts=$3
for tool in wine makensis Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }
cd "$build"
rm -f Tilequay-*-windows-x64.exe
cpack -G NSIS >/dev/null
# One version for the program and its packages: project() in CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
installer=$PWD/Tilequay-$version-windows-x64.exe
[ -f "$installer" ] || fail "no installer named for version $version: $(ls Tilequay-*)"

export WINEPREFIX=$build/wine-prefix-installer WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
# A run killed at its time-out had no EXIT trap: what it left running in
# this prefix (a Notepad) ends before the prefix is made anew.
wineserver -k 2>/dev/null || true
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
for f in QM57.exe Qt6Core.dll libcurl.dll libssh.dll platforms/qwindows.dll Uninstall.exe; do
    [ -f "$dir/$f" ] || fail "$f not installed in %LOCALAPPDATA%\\Programs\\Tilequay"
done
[ -f "$menu/Tilequay.lnk" ] || fail "no Start-menu entry"
[ -f "$menu/Tilequay settings.lnk" ] || fail "no Start-menu entry for the settings"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tilequay'
wine reg query "$key" >/dev/null 2>&1 || fail "no entry in the user's installed programs"

# The entries as the shell reads them. Wine's own folders, in Windows' words.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
installed='C:\users\'$user'\AppData\Local\Programs\Tilequay'
shortcut() { wine "$shortcutFacts" "$(winpath "$menu/$1")" | tr -d '\r'; }
expectFact() { # FACTS KEY VALUE
    local got
    got=$(sed -n "s/^$2=//p" <<<"$1")
    [ "${got,,}" = "${3,,}" ] || fail "$2 of the entry is \"$got\", not \"$3\""
}
program=$(shortcut Tilequay.lnk)
expectFact "$program" Target "$installed\QM57.exe"
expectFact "$program" Arguments ""
expectFact "$program" Icon "$installed\QM57.exe,0"
settingsEntry=$(shortcut "Tilequay settings.lnk")
expectFact "$settingsEntry" Target 'C:\windows\notepad.exe'
expectFact "$settingsEntry" Arguments "\"$installed\QM57ini.txt\""
expectFact "$settingsEntry" Icon "$installed\QM57.exe,0"
regValue() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v k="$1" '$1 == k {$1 = $2 = ""; print substr($0, 3)}'; }
[ "$(regValue DisplayIcon)" = "$installed\QM57.exe,0" ] ||
    fail "the installed programs' entry shows no icon: $(regValue DisplayIcon)"
[ "$(regValue DisplayVersion)" = "$version" ] || fail "DisplayVersion is $(regValue DisplayVersion)"
# The size shown in the installed programs: the folder's, in KB.
size=$(($(regValue EstimatedSize))) folder=$(du -s -B 1024 --apparent-size "$dir" | cut -f1)
[ $((size > folder ? size - folder : folder - size)) -le $((folder / 100)) ] ||
    fail "the installed programs show $size KB, the folder holds $folder KB"
# The installer and the uninstaller: the program's icon; the installer
# names the version.
exeFacts() { wine "$exeFacts" "$(winpath "$1")" | tr -d '\r'; }
setupFacts=$(exeFacts "$installer")
expectFact "$setupFacts" ProductName Tilequay
expectFact "$setupFacts" ProductVersion "$version"
for f in "$installer" "$dir/Uninstall.exe"; do
    sizes=$(sed -n 's/^IconSizes=//p' <<<"$(exeFacts "$f")")
    [ "$sizes" = "16 24 32 48 64 128 256" ] || fail "${f##*/} shows an icon of sizes \"$sizes\""
done
# Silent: no first start, no Notepad; the settings are still to be written.
[ ! -e "$dir/QM57ini.txt" ] || fail "a silent install wrote or opened the settings"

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
for f in QM57.exe Qt6Core.dll libcurl.dll libssh.dll platforms/qwindows.dll Uninstall.exe; do
    [ ! -e "$dir/$f" ] || fail "$f left after uninstalling"
done
[ ! -e "$menu/Tilequay.lnk" ] || fail "the Start-menu entry was left"
[ ! -e "$menu/Tilequay settings.lnk" ] || fail "the Start-menu entry for the settings was left"
[ ! -e "$menu" ] || fail "the Start-menu folder was left: $(ls "$menu")"
cmp -s "$dir/QM57ini.txt" "$build/edited.ini" || fail "uninstalling took the settings"
[ "$(ls "$dir")" = QM57ini.txt ] || fail "left besides the settings: $(ls "$dir")"

# Asked to, it takes the settings too.
install
wine "$dir/Uninstall.exe" /S /REMOVESETTINGS
wineserver -w
[ ! -e "$dir" ] || fail "left after uninstalling with /REMOVESETTINGS: $(ls "$dir")"
rm -f "$build/edited.ini"

# Installed by hand, its last page ticked: the program's first start writes
# the template and says so, then Notepad opens the file. Installed again
# over it, the box is not ticked and nothing opens.
notepads() { # in this wine prefix
    local n=0 pid
    for pid in $(pgrep -i -f 'notepad\.exe'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q -x "WINEPREFIX=$WINEPREFIX" && n=$((n + 1))
    done
    echo $n
}
[ "$(notepads)" = 0 ] || fail "a Notepad is running before the installer"
byHand() { # clicks through the pages until COMMAND succeeds
    wine "$installer" &
    local setup=$! page
    page=$(window '^Tilequay Setup')
    [ -n "$page" ] || fail "the installer showed no window"
    for _ in $(seq 120); do # Install, then Finish
        "$@" && break
        kill -0 $setup 2>/dev/null || break
        xdotool key --window "$page" Return 2>/dev/null || true
        sleep 1
    done
    wait $setup || fail "the installer ended with status $?"
}
firstBox() { box=$(timeout 1 xdotool search --onlyvisible --name '^QM57$' 2>/dev/null | head -n1); [ -n "$box" ]; }
byHand firstBox &
installing=$!
box=$(window '^QM57$')
[ -n "$box" ] || fail "the finish page did not start the program's first start"
answerBox "$box" || fail "the first start's box did not go on Return"
[ -n "$(window 'QM57ini\.txt')" ] || fail "Notepad did not open the settings file"
wait $installing || fail "the install by hand failed"
grep -q $'^\\[Misc\\]\r$' "$dir/QM57ini.txt" || fail "the finish page left no settings template"
[ "$(notepads)" = 1 ] || fail "$(notepads) Notepads run after the finish page"
wineserver -k # this prefix's own: Notepad with it
wineserver -w
cp "$dir/QM57ini.txt" "$build/template.ini"
byHand false # the installer ends once Finish is pressed
[ "$(notepads)" = 0 ] || fail "Notepad opened over existing settings"
cmp -s "$dir/QM57ini.txt" "$build/template.ini" || fail "installing by hand changed the settings"

# Uninstalled by hand, Return answers each page and the question whether to
# remove the settings: "No" is its default, the settings stay.
wine "$dir/Uninstall.exe" & # it starts a copy of itself and ends
uninstallWindow() { xdotool search --onlyvisible --name '^Tilequay Uninstall' 2>/dev/null | tail -n1 || true; }
for _ in $(seq 120); do # the newest window: the question once it shows
    last=$(uninstallWindow)
    [ ! -e "$dir/Uninstall.exe" ] && [ -z "$last" ] && break
    [ -z "$last" ] || xdotool key --window "$last" Return 2>/dev/null || true
    sleep 1
done
wineserver -w
[ ! -e "$dir/QM57.exe" ] || fail "uninstalling by hand left the program"
cmp -s "$dir/QM57ini.txt" "$build/template.ini" || fail "Return at the question removed the settings"
rm -f "$build/template.ini"
echo "windows installer: per-user install, Start-menu entries, first start, reinstall keeps the settings, uninstall, finish page, uninstall by hand keeps the settings"
