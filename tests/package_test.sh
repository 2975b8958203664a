#!/usr/bin/env bash
# Checks the Debian package as a user gets it: built by cpack from this build
# tree, unpacked into a scratch root, used from there.
#
#   package_test.sh build BUILD_DIR SCRATCH CPACK   pack and unpack the .deb
#   package_test.sh show SCRATCH DOCUMENT TITLE     unpacked wdx-show, no --plugin
#   package_test.sh linkage SCRATCH                 exports, NEEDED, Depends
#
# Exit 77 (skipped) when the Debian packaging tools are missing.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "SKIP: $tool not found (packages: dpkg-dev file binutils)" >&2
            exit 77
        }
    done
}

# The single file under the unpacked root matching a path pattern.
find_one() {
    local root=$1 pattern=$2 found
    found=$(find "$root" -path "$pattern" \( -type f -o -type l \))
    [ -n "$found" ] || fail "nothing matches $pattern in the package"
    [ "$(wc -l <<<"$found")" -eq 1 ] || fail "several files match $pattern: $found"
    echo "$found"
}

# The package's own settings, but staged straight from the install rules: cpack
# would otherwise first build every target of the tree (its preinstall step).
build_package() {
    local build=$1 scratch=$2 cpack=$3
    need_tools dpkg-deb dpkg-shlibdeps file
    rm -rf "$scratch"
    mkdir -p "$scratch/root"
    cat >"$scratch/install.cmake" <<EOF
set(CMAKE_INSTALL_PREFIX /usr)
include("$build/cmake_install.cmake")
EOF
    cat >"$scratch/config.cmake" <<EOF
include("$build/CPackConfig.cmake")
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS "$scratch/install.cmake")
set(CPACK_PACKAGE_DIRECTORY "$scratch")
EOF
    "$cpack" --config "$scratch/config.cmake" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; fail "cpack could not build the .deb"; }
    local debs=("$scratch"/tesvarn_*.deb)
    [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "expected one tesvarn_*.deb, got: ${debs[*]}"
    ln -s "$(basename "${debs[0]}")" "$scratch/package.deb"
    dpkg-deb -x "${debs[0]}" "$scratch/root"
}

# A build step that was skipped leaves nothing to check.
need_package() {
    [ -e "$1/package.deb" ] || {
        echo "SKIP: no package was built in $1" >&2
        exit 77
    }
}

show_title() {
    local scratch=$1 document=$2 title=$3 output
    local program
    need_package "$scratch"
    program=$(find_one "$scratch/root" "*/bin/wdx-show")
    output=$("$program" "$document") || fail "wdx-show exit $? on $document: $output"
    grep -qxF "Title: $title" <<<"$output" ||
        fail "no line \"Title: $title\" in the output of the unpacked wdx-show:"$'\n'"$output"
}

check_linkage() {
    local scratch=$1 plugin exports needed depends minizip unexpected
    need_tools nm readelf dpkg-deb dpkg-query
    need_package "$scratch"
    plugin=$(find_one "$scratch/root" "*/lib*/tesvarn/tesvarn.wdx")

    exports=$(nm -D --defined-only "$plugin" | awk '{ print $NF }' | sort | tr '\n' ' ')
    [ "$exports" = "ContentGetDetectString ContentGetSupportedField ContentGetValue ContentGetValueW " ] ||
        fail "the plugin exports: $exports"

    needed=$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "readelf shows no NEEDED entry in $plugin"
    unexpected=$(grep -Ev '^(libc|libstdc\+\+|libgcc_s|libm|libminizip|libz)\.so\.[0-9]+$' <<<"$needed" || true)
    [ -z "$unexpected" ] || fail "the plugin needs more than the C/C++ runtime, minizip and zlib: $unexpected"

    depends=$(dpkg-deb -f "$scratch/package.deb" Depends)
    minizip=$(grep -o 'libminizip[^ ,]*' <<<"$depends" | head -n 1)
    [ -n "$minizip" ] || fail "Depends lacks minizip: $depends"
    # No shipped binary calls zlib itself, so a linker using --as-needed leaves
    # libz out and zlib arrives through the minizip package instead.
    grep -q 'zlib' <<<"$depends" ||
        dpkg-query -W -f='${Depends}' "$minizip" 2>/dev/null | grep -q 'zlib' ||
        fail "neither Depends ($depends) nor $minizip brings zlib"
}

case "${1:-}" in
build) build_package "$2" "$3" "$4" ;;
show) show_title "$2" "$3" "$4" ;;
linkage) check_linkage "$2" ;;
*) fail "usage: $0 build|show|linkage ..." ;;
esac
