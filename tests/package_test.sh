#!/usr/bin/env bash
# Checks the packages as a user gets them.
#
# The relocatable .tar.gz, packed by cpack from this build tree and unpacked
# into a scratch folder:
#   package_test.sh build BUILD_DIR SCRATCH CPACK   pack and unpack the .tar.gz
#   package_test.sh show SCRATCH DOCUMENT TITLE     unpacked wdx-show, no --plugin
#   package_test.sh linkage SCRATCH ARCH NM         machine, exports, NEEDED
#   package_test.sh documents SCRATCH               manual page; no Debian files
#   package_test.sh readme SCRATCH                  the installed README's examples
#   package_test.sh hardening SCRATCH               hardening-check on both binaries
#   package_test.sh archive TGZ [NOTICE...]         pluginst.inf, no .wdx64, the notices
#
# The Debian packages that dpkg-buildpackage made (scripts/package):
#   package_test.sh buildlog LOG [ARCH]             blhc: the hardening flags of every
#                                                   compile and link
#   package_test.sh deb DEB ARCH NM                 contents, Depends, exports, hardening
#   package_test.sh lintian FILE...                 no error, no warning (--pedantic)
#   package_test.sh same DIR_A DIR_B                two builds' .debs, byte for byte
#
# ARCH is the Debian architecture the binaries were built for, NM the nm of
# their toolchain. A cross build's programs run under the command in
# TESVARN_EMULATOR (words separated by spaces).
#
# Exit 77 (skipped) when the packaging tools are missing.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "SKIP: $tool not found (packages: dpkg-dev binutils lintian man-db devscripts blhc)" >&2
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
    need_tools tar
    rm -rf "$scratch"
    mkdir -p "$scratch/root"
    cat >"$scratch/install.cmake" <<EOF
set(CMAKE_INSTALL_DO_STRIP 1)
include("$build/cmake_install.cmake")
EOF
    cat >"$scratch/config.cmake" <<EOF
include("$build/CPackConfig.cmake")
set(CPACK_GENERATOR TGZ)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS "$scratch/install.cmake")
set(CPACK_PACKAGE_DIRECTORY "$scratch")
EOF
    "$cpack" --config "$scratch/config.cmake" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; fail "cpack could not build the .tar.gz"; }
    local archives=("$scratch"/tesvarn-*.tar.gz)
    [ -f "${archives[0]}" ] && [ ${#archives[@]} -eq 1 ] ||
        fail "expected one tesvarn-*.tar.gz, got: ${archives[*]}"
    ln -s "$(basename "${archives[0]}")" "$scratch/package.tar.gz"
    tar -xzf "${archives[0]}" -C "$scratch/root"
}

# A build step that was skipped leaves nothing to check.
need_package() {
    [ -e "$1/package.tar.gz" ] || {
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

# The plugin under ROOT is built for ARCH, shows exactly the four entry
# points and needs only the C/C++ runtimes, minizip and zlib.
check_plugin() {
    local root=$1 arch=$2 nm=$3 plugin exports needed unexpected machine
    plugin=$(find_one "$root" "*/lib*/tesvarn/tesvarn.wdx")
    machine=$(readelf -h "$plugin" | sed -n 's/^ *Machine: *//p')
    [ "$machine" = "$(elf_machine "$arch")" ] || fail "the plugin is built for $machine, not $arch"
    exports=$("$nm" -D --defined-only "$plugin" | awk '{ print $NF }' | sort | tr '\n' ' ')
    [ "$exports" = "ContentGetDetectString ContentGetSupportedField ContentGetValue ContentGetValueW " ] ||
        fail "the plugin exports: $exports"
    needed=$(readelf -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "readelf shows no NEEDED entry in $plugin"
    # On arm64 the stack protector's guard lives in the dynamic loader.
    unexpected=$(grep -Ev '^(libc|libstdc\+\+|libgcc_s|libm|libminizip|libz)\.so\.[0-9]+$' <<<"$needed" |
        grep -Evx 'ld-linux-aarch64\.so\.1' || true)
    [ -z "$unexpected" ] || fail "the plugin needs more than the C/C++ runtime, minizip and zlib: $unexpected"
}

check_linkage() {
    local scratch=$1 arch=$2 nm=$3
    need_tools "$nm" readelf
    need_package "$scratch"
    check_plugin "$scratch/root" "$arch" "$nm"
}

# hardening-check on the plugin and the tool under ROOT. Control flow
# protection is not asked: Debian 12's C library start files (crti.o, Scrt1.o)
# carry no IBT/SHSTK property, so no program linked there has it, whatever
# its own objects were compiled with. hardening-check sees FORTIFY only
# where the compiler knew a buffer's size: a binary with no such call shows
# "only unprotected functions found", which is no fault (buildlog checks
# that every compile had FORTIFY).
check_hardening() {
    local root=$1 binary report faults
    need_tools hardening-check
    for binary in "$(find_one "$root" "*/bin/wdx-show")" "$(find_one "$root" "*/lib*/tesvarn/tesvarn.wdx")"; do
        report=$(hardening-check --nocfprotection "$binary") && continue
        faults=$(grep -F ': no' <<<"$report" | grep -v '(ignored)' |
            grep -vF 'Fortify Source functions: no, only unprotected functions found!' || true)
        [ -z "$faults" ] || fail "hardening-check fails on $binary:"$'\n'"$report"
    done
}

# A .tar.gz as a file manager installs from it: pluginst.inf at the root,
# whose "file" names the plugin as it lies in the archive, and no .wdx64 (a
# 64-bit host would load that first); each NOTICE (a library's name) is a
# notice under share/doc/tesvarn/licenses/ that names its holders.
check_archive() {
    local archive=$1 inf line plugin name notice found
    shift
    need_tools tar readelf
    archive_scratch=$(mktemp -d)
    trap 'rm -rf "$archive_scratch"' EXIT
    local scratch=$archive_scratch
    tar -xzf "$archive" -C "$scratch"
    inf="$scratch/pluginst.inf"
    [ -f "$inf" ] || fail "$(basename "$archive") has no pluginst.inf at its root"
    for line in "[plugininstall]" "type=wdx" "defaultdir=tesvarn"; do
        grep -qxF "$line" "$inf" || fail "pluginst.inf lacks the line $line"
    done
    grep -q '^description=.' "$inf" || fail "pluginst.inf lacks a description"
    plugin=$(sed -n 's/^file=//p' "$inf")
    [ "$(basename "$plugin")" = tesvarn.wdx ] || fail "pluginst.inf names file=$plugin"
    [ -f "$scratch/$plugin" ] || fail "pluginst.inf's file=$plugin is not in the archive"
    readelf -h "$scratch/$plugin" | grep -q 'Type: *DYN' || fail "$plugin is no shared object"
    found=$(find "$scratch" -name '*.wdx64')
    [ -z "$found" ] || fail "the archive holds a .wdx64: $found"
    for name in "$@"; do
        notice=$(find "$scratch" -path "*/share/doc/tesvarn/licenses/$name" -type f)
        [ -n "$notice" ] || fail "no notice for $name in $(basename "$archive")"
        grep -q '^Copyright' "$notice" || fail "the notice for $name names no holder"
    done
    echo "$(basename "$archive"): pluginst.inf names $plugin; no .wdx64${1:+; notices: $*}"
}

# blhc on a verbose build log: every compile and link carries the hardening
# flags (FORTIFY with optimisation, the stack protector, RELRO, immediate
# binding where any link has it). The layering tests' -fsyntax-only probes,
# which ctest prints, build nothing; CMake's progress lines ("[ 58%] Building
# CXX object ...") stand beside the commands they announce, which parallel
# jobs print out of step with them, so blhc would take them for a build that
# hides its commands: the commands are checked instead, and a log without
# any fails. blhc reads a log from the line where
# dpkg-buildpackage starts, which names the architecture; a CMake build of
# the relocatable archive (given ARCH) starts so here. Its flags are the
# project's own (cmake/Hardening.cmake): a Release build has no -g, and the
# format warnings are -Wall's, not blhc's -Wformat -Werror=format-security.
check_build_log() {
    local log=$1 arch=${2:-} input report status=0 compiles
    local options=(--ignore-line '.*-fsyntax-only.*'
        --ignore-line '\[ *[0-9]+%\] Building (C|CXX) object .*')
    need_tools blhc
    input=$log
    if [ -n "$arch" ]; then
        input=$(mktemp)
        { echo "dpkg-buildpackage: info: host architecture $arch"; cat "$log"; } >"$input"
        options+=(--ignore-flag -g --ignore-flag -Wformat --ignore-flag -Werror=format-security)
    fi
    report=$(blhc "${options[@]}" "$input") || status=$?
    [ "$input" = "$log" ] || rm -f "$input"
    [ "$status" -eq 0 ] || fail "blhc on $log:"$'\n'"$report"
    compiles=$(grep -cE '(^| )-c [^ ]+\.(cpp|c)( |$)' "$log" || true)
    [ "$compiles" -gt 0 ] || fail "$log shows no compile command"
    echo "$compiles compiles, blhc finds every hardening flag"
}

check_documents() {
    local scratch=$1 root manual program option found missing=""
    need_tools man
    need_package "$scratch"
    root="$scratch/root"
    # The Debian files are Debian's: upstream installs none of them.
    found=$(find "$root" -name 'changelog*' -o -path '*/doc/tesvarn/copyright')
    [ -z "$found" ] || fail "the upstream install holds Debian files: $found"

    manual=$(find_one "$root" "*/share/man/man1/wdx-show.1")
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
# package), and compares what it prints (stdout and stderr, as on a terminal)
# with the lines that follow it in the README.
check_readme() {
    local scratch=$1 root readme program prefix dir line command="" expected="" in_block=0 checked=0
    need_package "$scratch"
    root="$scratch/root"
    readme=$(find_one "$root" "*/share/doc/tesvarn/README.md")
    program=$(find_one "$root" "*/bin/wdx-show")
    # The README's folders are those of the package, under /usr: here they
    # are under the folder that holds bin/.
    prefix=$(dirname "$(dirname "$program")")
    dir=$prefix
    run_example() {
        local actual
        case "$command" in
        "cd "*) dir="$prefix${command#cd /usr}" ;;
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

# A Debian package as dpkg-buildpackage made it: its architecture, the
# documents Debian asks for, its Depends, the plugin's exports and linkage,
# and the hardening of every binary it ships.
check_deb() {
    local deb=$1 arch=$2 nm=$3 root field copyright changelog version minizip depends
    need_tools dpkg-deb dpkg-parsechangelog readelf "$nm"
    deb_scratch=$(mktemp -d)
    trap 'rm -rf "$deb_scratch"' EXIT
    local scratch=$deb_scratch
    root="$scratch/root"
    dpkg-deb -x "$deb" "$root"
    field=$(dpkg-deb -f "$deb" Architecture)
    [ "$field" = "$arch" ] || fail "$deb: Architecture is '$field', not $arch"
    check_plugin "$root" "$arch" "$nm"
    check_hardening "$root"

    copyright="$root/usr/share/doc/tesvarn/copyright"
    head -n 1 "$copyright" |
        grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
        fail "the copyright file is not in the machine-readable format"
    # A native package: debian/changelog is the only changelog, so it is
    # installed as changelog.gz.
    changelog="$root/usr/share/doc/tesvarn/changelog.gz"
    version=$(dpkg-deb -f "$deb" Version)
    zcat "$changelog" >"$scratch/changelog"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
        fail "the changelog's version is not the package's, $version"
    [ -f "$root/usr/share/man/man1/wdx-show.1.gz" ] || fail "no manual page in $deb"
    [ -f "$root/usr/share/doc/tesvarn/examples/minutes.odt" ] || fail "no example in $deb"

    depends=$(dpkg-deb -f "$deb" Depends)
    minizip=$(grep -o 'libminizip[^ ,]*' <<<"$depends" | head -n 1)
    [ -n "$minizip" ] || fail "Depends lacks minizip: $depends"
    # No shipped binary calls zlib itself, so a linker using --as-needed leaves
    # libz out and zlib arrives through the minizip package instead.
    grep -q 'zlib' <<<"$depends" ||
        dpkg-query -W -f='${Depends}' "$minizip:$arch" 2>/dev/null | grep -q 'zlib' ||
        fail "neither Depends ($depends) nor $minizip brings zlib"
}

check_lintian() {
    local report
    need_tools lintian
    report=$(lintian --pedantic -I --tag-display-limit 0 "$@" 2>&1) || true
    [ -z "$report" ] || echo "$report"
    if grep -Eq '^[EW]: ' <<<"$report"; then fail "lintian reports errors or warnings"; fi
}

# Every .deb of the second build has a twin of the same name and bytes in the
# first.
check_same() {
    local first=$1 second=$2 deb count=0
    for deb in "$second"/*.deb; do
        [ -f "$deb" ] || fail "no .deb in $second"
        cmp -s "$deb" "$first/$(basename "$deb")" || {
            command -v diffoscope >/dev/null && diffoscope "$first/$(basename "$deb")" "$deb" >&2
            fail "$(basename "$deb") differs between the two builds"
        }
        count=$((count + 1))
    done
    echo "$count .deb files byte for byte the same in both builds"
}

case "${1:-}" in
build) build_package "$2" "$3" "$4" ;;
show) show_title "$2" "$3" "$4" ;;
linkage) check_linkage "$2" "$3" "$4" ;;
documents) check_documents "$2" ;;
readme) check_readme "$2" ;;
hardening)
    need_package "$2"
    check_hardening "$2/root"
    ;;
deb) check_deb "$2" "$3" "$4" ;;
lintian)
    shift
    check_lintian "$@"
    ;;
same) check_same "$2" "$3" ;;
archive)
    shift
    check_archive "$@"
    ;;
buildlog) check_build_log "$2" "${3:-}" ;;
*) fail "usage: $0 build|show|linkage|documents|readme|hardening|archive|deb|lintian|same|buildlog ..." ;;
esac
