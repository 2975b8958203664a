#!/usr/bin/env bash
# The Windows archive as a user receives it: its layout and install
# description, the plugin's exports and the DLLs both binaries need, and the
# archive's wdx-show.exe run on the example document with the plugin beside it.
#
#   package_windows_test.sh PACKAGE_SCRIPT BUILD SCRATCH OBJDUMP DOCUMENT EMULATOR...
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 6 ] || fail "usage: $0 PACKAGE_SCRIPT BUILD SCRATCH OBJDUMP DOCUMENT EMULATOR..."
script=$1 build=$2 scratch=$3 objdump=$4 document=$5
shift 5
rm -rf "$scratch"
mkdir -p "$scratch"
zip=$("$script" --build "$build" --out "$scratch")
case $(basename "$zip") in
    tesvarn-*-windows-x64.zip) ;;
    *) fail "archive named $(basename "$zip")" ;;
esac

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
names=$(cd "$scratch/unpacked" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE LICENSE.mingw-w64 LICENSE.minizip README.md pluginst.inf tesvarn.wdx64 wdx-show.exe " ] ||
    fail "the archive holds: $names"

# ASCII, every line ended by CR LF, the keys a file manager reads.
inf="$scratch/unpacked/pluginst.inf"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$inf" && fail "pluginst.inf is not ASCII"
[ "$(tr -cd '\n' <"$inf" | wc -c)" = "$(grep -c $'\r$' "$inf")" ] ||
    fail "pluginst.inf has a line without CR LF"
[ "$(tail -c 2 "$inf" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "pluginst.inf ends without CR LF"
version=$(sed -n 's/^project(tesvarn VERSION \([0-9.]*\).*/\1/p' "$(dirname "$script")/../CMakeLists.txt")
for line in "[plugininstall]" "type=wdx" "file=tesvarn.wdx" "defaultdir=tesvarn" \
    "version=$version"; do
    grep -qxF "$line"$'\r' "$inf" || fail "pluginst.inf lacks the line $line"
done
grep -q '^description=..*'$'\r''$' "$inf" || fail "pluginst.inf lacks a description"

# Exactly the four entry points; nothing beyond Windows' own DLLs.
plugin="$scratch/unpacked/tesvarn.wdx64"
exports=$("$objdump" -p "$plugin" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' ')
[ "$exports" = "ContentGetDetectString ContentGetSupportedField ContentGetValue ContentGetValueW " ] ||
    fail "the plugin exports: $exports"
for binary in "$plugin" "$scratch/unpacked/wdx-show.exe"; do
    dlls=$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
        LC_ALL=C sort | tr '\n' ' ')
    for dll in $dlls; do
        case $dll in
            kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll) ;;
            *) fail "$(basename "$binary") needs $dll, which Windows does not bring" ;;
        esac
    done
done

shown=$("$@" "$scratch/unpacked/wdx-show.exe" -f Title "$document") ||
    fail "the archive's wdx-show.exe failed on $document"
grep -qxF $'Title: Meeting minutes' <<<"$shown" || fail "wdx-show.exe showed: $shown"
echo "PASS: $(basename "$zip"): layout, pluginst.inf, exports, DLLs; wdx-show.exe under wine"
