#!/usr/bin/env bash
# QM57.exe as Windows and Explorer see it: built for the GUI subsystem (no
# console beside its window), while the service's own program stays a
# console one; its version information as Windows reads it, equal to
# project() in CMakeLists.txt; one manifest, with the DPI awareness, common
# controls and systems it declares; one icon with every size drawn.
# Usage: test_windows_exe.sh QM57.exe SERVICE_QM57.exe EXE_FACTS.exe WINE_RUN QT_PREFIX
#        WINE_PREFIX VERSION VERSION_DOTS PRODUCT DESCRIPTION VENDOR COPYRIGHT
set -euo pipefail
exe=$1 serviceExe=$2 facts=$3 winerun=$4 qt=$5 prefix=$6
version=$7 dots=$8 product=$9 description=${10} vendor=${11} copyright=${12}
command -v wine >/dev/null || { echo "skipped: wine is not installed"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
objdump=x86_64-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "skipped: $objdump is not installed"; exit 77; }

subsystem() { $objdump -p "$1" | awk '$1 == "Subsystem" {print $2, $3, $4}'; }
[ "$(subsystem "$exe")" = "00000002 (Windows GUI)" ] ||
    fail "QM57.exe is not a window program: $(subsystem "$exe")"
[ "$(subsystem "$serviceExe")" = "00000003 (Windows CUI)" ] ||
    fail "the service's own program is not a console one: $(subsystem "$serviceExe")"

winpath() { printf 'Z:%s' "${1//\//\\}"; }
facts=$("$winerun" "$qt" "$prefix" "$facts" "$(winpath "$exe")" | tr -d '\r') ||
    fail "Windows read no version information: $facts"
fact() { sed -n "s/^$1=//p" <<<"$facts"; }
expect() { [ "$(fact "$1")" = "$2" ] || fail "$1 is \"$(fact "$1")\", not \"$2\""; }
expect Translation 040904b0
expect ProductName "$product"
expect ProductVersion "$version"
expect FileVersion "$version"
expect Fixed "$dots"
expect FileDescription "$description"
expect CompanyName "$vendor"
expect LegalCopyright "$copyright"
expect OriginalFilename QM57.exe
expect Manifests 1
expect IconGroups 1
expect IconSizes "16 24 32 48 64 128 256"

# The manifest is text in the executable: one, declaring what it should.
manifests=$(grep -c -a '<assembly xmlns=' "$exe" || true)
[ "$manifests" = 1 ] || fail "$manifests manifests in QM57.exe"
for declared in '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
    '>PerMonitorV2, PerMonitor</dpiAwareness>' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
    "version=\"$dots\""; do
    grep -q -a -F -- "$declared" "$exe" || fail "the manifest lacks $declared"
done
echo "windows exe: GUI subsystem, version $version ($dots), one manifest, icon in 7 sizes"
