#!/usr/bin/env bash
# Checks the Debian package as a user gets it: built by cpack from this build
# tree, unpacked into a scratch root, used from there.
#
#   package_test.sh build BUILD_DIR SCRATCH CPACK   pack and unpack the .deb
#   package_test.sh show SCRATCH DOCUMENT TITLE     unpacked wdx-show, no --plugin
#   package_test.sh linkage SCRATCH ARCH NM         architecture, exports, NEEDED, Depends
#   package_test.sh lintian SCRATCH                 lintian reports no error
#   package_test.sh documents SCRATCH               copyright, changelog, manual page
#   package_test.sh readme SCRATCH                  the installed README's examples
#
# ARCH is the Debian architecture the binaries were built for, NM the nm of
# their toolchain. A cross build's programs run under the command in
# TESVARN_EMULATOR (words separated by spaces).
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
            echo "SKIP: $tool not found (packages: dpkg-dev file binutils lintian man-db)" >&2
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
set(CMAKE_INSTALL_DO_STRIP 1)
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

# Runs a program of the package, under the emulator where there is one.
run_program() {
    # shellcheck disable=SC2086  # the emulator's words
    ${TESVARN_EMULATOR:-} "$@"
}

show_title() {
    local scratch=$1 document=$2 title=$3 output
    local program
    need_package "$scratch"
    program=$(find_one "$scratch/root" "*/bin/wdx-show")
    output=$(run_program "$program" "$document") || fail "wdx-show exit $? on $document: $output"
    grep -qxF "Title: $title" <<<"$output" ||
        fail "no line \"Title: $title\" in the output of the unpacked wdx-show:"$'\n'"$output"
}

# The ELF machine readelf names for a Debian architecture.
elf_machine() {
    case $1 in
    amd64) echo "Advanced Micro Devices X86-64" ;;
    arm64) echo "AArch64" ;;
    *) fail "no ELF machine known for the architecture $1" ;;
    esac
}

check_linkage() {
    local scratch=$1 arch=$2 nm=$3 plugin exports needed depends minizip unexpected field machine
    need_tools "$nm" readelf dpkg-deb dpkg-query
    need_package "$scratch"
    plugin=$(find_one "$scratch/root" "*/lib*/tesvarn/tesvarn.wdx")

    field=$(dpkg-deb -f "$scratch/package.deb" Architecture)
    [ "$field" = "$arch" ] || fail "the package's Architecture is '$field', not $arch"
    machine=$(readelf -h "$plugin" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = "$(elf_machine "$arch")" ] || fail "the plugin is built for $machine, not $arch"
    exports=$("$nm" -D --defined-only "$plugin" | awk '{ print $NF }' | sort | tr '\n' ' ')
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

check_lintian() {
    local scratch=$1 report
    need_tools lintian
    need_package "$scratch"
    # Errors fail; warnings and notes are shown for whoever reads the log.
    report=$(lintian --tag-display-limit 0 "$scratch/package.deb" 2>&1) || true
    echo "$report"
    if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
}

check_documents() {
    local scratch=$1 root copyright changelog manual program version top option missing=""
    need_tools dpkg-deb dpkg-parsechangelog man
    need_package "$scratch"
    root="$scratch/root"
    copyright=$(find_one "$root" "*/share/doc/tesvarn/copyright")
    head -n 1 "$copyright" |
        grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
        fail "the copyright file is not in the machine-readable format"
    grep -qx "License: Expat" "$copyright" || fail "the copyright file names no Expat licence"

    changelog=$(find_one "$root" "*/share/doc/tesvarn/changelog.Debian.gz")
    version=$(dpkg-deb -f "$scratch/package.deb" Version)
    zcat "$changelog" >"$scratch/changelog"
    top=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
    [ "$top" = "$version" ] || fail "the changelog is at $top, the package at $version"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Maintainer)" = \
        "$(dpkg-deb -f "$scratch/package.deb" Maintainer)" ] ||
        fail "the changelog and the control file name different maintainers"

    manual=$(find_one "$root" "*/share/man/man1/wdx-show.1.gz")
    [ "$(MANPATH="$root/usr/share/man" man -w wdx-show)" = "$manual" ] ||
        fail "man -w wdx-show does not find $manual"
    local warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >"$scratch/manual.txt")
    [ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
    # Every option of --help is described in the manual.
    program=$(find_one "$root" "*/bin/wdx-show")
    for option in $(run_program "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" "$scratch/manual.txt" || missing+=" $option"
    done
    [ -z "$missing" ] || fail "options of --help missing from the manual page:$missing"
}

# Runs every "$ wdx-show ..." line of the README's example blocks with the
# unpacked program, in the folder the last "$ cd" named (inside the unpacked
# root), and compares what it prints (stdout and stderr, as on a terminal)
# with the lines that follow it in the README.
check_readme() {
    local scratch=$1 root readme program dir line command="" expected="" in_block=0 checked=0
    need_package "$scratch"
    root="$scratch/root"
    readme=$(find_one "$root" "*/share/doc/tesvarn/README.md")
    program=$(find_one "$root" "*/bin/wdx-show")
    dir=$root
    run_example() {
        local actual
        case "$command" in
        "cd "*) dir="$root${command#cd }" ;;
        "wdx-show "*)
            actual=$(cd "$dir" && eval "run_program \"\$program\" ${command#wdx-show }" 2>&1 | tr -d '\r') || true
            [ "$actual" = "${expected%$'\n'}" ] ||
                fail "README example \"$command\" prints:"$'\n'"$actual"$'\n'"README says:"$'\n'"$expected"
            checked=$((checked + 1))
            ;;
        esac
        command=""
        expected=""
    }
    while IFS= read -r line; do
        if [[ $line == '```'* ]]; then
            [ -n "$command" ] && run_example
            in_block=$((1 - in_block))
        elif [ "$in_block" = 1 ] && [[ $line == '$ '* ]]; then
            [ -n "$command" ] && run_example
            command=${line#\$ }
        elif [ -n "$command" ]; then
            expected+="$line"$'\n'
        fi
    done <"$readme"
    [ "$checked" -gt 0 ] || fail "no wdx-show example found in $readme"
    echo "$checked README examples print what the README shows"
}

case "${1:-}" in
build) build_package "$2" "$3" "$4" ;;
show) show_title "$2" "$3" "$4" ;;
linkage) check_linkage "$2" "$3" "$4" ;;
lintian) check_lintian "$2" ;;
documents) check_documents "$2" ;;
readme) check_readme "$2" ;;
*) fail "usage: $0 build|show|linkage|lintian|documents|readme ..." ;;
esac
