#!/usr/bin/env bash
# The Windows archive as a user receives it: its layout and install
# description; each plugin built for its width, with exactly the four entry
# points under their undecorated names; nothing needed beyond Windows' own
# DLLs; and each wdx-show run under wine of its width on the example document
# with the plugin beside it. Given a native wdx-show, both tools must also
# print what it prints over a folder of documents.
#
#   package_windows_test.sh ZIP SCRATCH DOCUMENT [REFERENCE FOLDER]
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 3 ] || fail "usage: $0 ZIP SCRATCH DOCUMENT [REFERENCE FOLDER]"
zip=$1 scratch=$2 document=$3 reference=${4:-} folder=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
case $(basename "$zip") in
    tesvarn-*-windows.zip) ;;
    *) fail "archive named $(basename "$zip")" ;;
esac
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
unpacked="$scratch/unpacked"
names=$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE README.md licenses/CLI11 licenses/mingw-w64 licenses/minizip licenses/nlohmann-json licenses/unicode-data licenses/utfcpp licenses/zlib pluginst.inf tesvarn.wdx tesvarn.wdx64 wdx-show.exe wdx-show32.exe " ] ||
    fail "the archive holds: $names"
for notice in "$unpacked"/licenses/*; do
    grep -q '^Copyright' "$notice" || fail "$(basename "$notice") names no copyright holder"
done

# ASCII, every line ended by CR LF, the keys a file manager reads. Both
# widths of host read "file": a 64-bit one loads it with "64" appended.
inf="$unpacked/pluginst.inf"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$inf" && fail "pluginst.inf is not ASCII"
[ "$(tr -cd '\n' <"$inf" | wc -c)" = "$(grep -c $'\r$' "$inf")" ] ||
    fail "pluginst.inf has a line without CR LF"
[ "$(tail -c 2 "$inf" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "pluginst.inf ends without CR LF"
version=$(sed -n 's/^project(tesvarn VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
for line in "[plugininstall]" "type=wdx" "file=tesvarn.wdx" "defaultdir=tesvarn" \
    "version=$version"; do
    grep -qxF "$line"$'\r' "$inf" || fail "pluginst.inf lacks the line $line"
done
grep -q '^description=..*'$'\r''$' "$inf" || fail "pluginst.inf lacks a description"

# Each binary: its machine, and no DLL beyond Windows' own; each plugin:
# exactly the four entry points, undecorated (a 32-bit __stdcall function
# would otherwise be exported as "Name@bytes").
check_binary() {
    local binary=$1 objdump=$2 format=$3 exports dlls dll
    [ "$("$objdump" -f "$binary" | sed -n 's/.*file format //p')" = "$format" ] ||
        fail "$(basename "$binary") is not $format: $("$objdump" -f "$binary" | head -n 2)"
    dlls=$("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' |
        LC_ALL=C sort | tr '\n' ' ')
    [ -n "$dlls" ] || fail "$(basename "$binary") shows no imported DLL"
    for dll in $dlls; do
        case $dll in
            kernel32.dll | msvcrt.dll | shell32.dll | advapi32.dll) ;;
            *) fail "$(basename "$binary") needs $dll, which Windows does not bring" ;;
        esac
    done
    case $binary in
        *.wdx | *.wdx64)
            exports=$("$objdump" -p "$binary" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                sed -n 's/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' ')
            [ "$exports" = "ContentGetDetectString ContentGetSupportedField ContentGetValue ContentGetValueW " ] ||
                fail "$(basename "$binary") exports: $exports"
            ;;
    esac
}
check_binary "$unpacked/tesvarn.wdx64" x86_64-w64-mingw32-objdump pei-x86-64
check_binary "$unpacked/wdx-show.exe" x86_64-w64-mingw32-objdump pei-x86-64
check_binary "$unpacked/tesvarn.wdx" i686-w64-mingw32-objdump pei-i386
check_binary "$unpacked/wdx-show32.exe" i686-w64-mingw32-objdump pei-i386

# Each tool under wine of its width, in a prefix of its own; it finds the
# plugin of its width beside it, with no --plugin.
wine64=(env WINEPREFIX="$scratch/wine64" WINEDEBUG=-all /usr/lib/wine/wine64)
wine32=(env WINEPREFIX="$scratch/wine32" WINEARCH=win32 WINEDEBUG=-all /usr/lib/wine/wine)
for tool in wdx-show.exe:wine64 wdx-show32.exe:wine32; do
    declare -n wine=${tool#*:}
    program="$unpacked/${tool%:*}"
    shown=$("${wine[@]}" "$program" -f Title "$document" | tr -d '\r') ||
        fail "the archive's ${tool%:*} failed on $document"
    grep -qxF "Title: Meeting minutes" <<<"$shown" || fail "${tool%:*} showed: $shown"
    if [ -n "$reference" ]; then
        bash "$here/same_output_test.sh" "$folder" "$reference" "${wine[@]}" "$program" ||
            fail "${tool%:*} prints otherwise than $reference"
    fi
    unset -n wine
done
# The two prefixes are most of the scratch folder's 2 GB.
for prefix in wine64 wine32; do
    WINEPREFIX="$scratch/$prefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
    rm -rf "${scratch:?}/$prefix"
done
echo "PASS: $(basename "$zip"): layout, notices, pluginst.inf, machines, exports, DLLs;" \
    "both tools under wine${reference:+, the same output as $reference}"
