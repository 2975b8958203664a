# Sourced by the scripts: installs the Debian packages the build needs.
# As root they are installed with apt-get; otherwise the command is printed.

tesvarn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

tesvarn_packages=(cmake g++ make pkg-config zlib1g-dev libminizip-dev libgtest-dev
                  libcli11-dev nlohmann-json3-dev libutfcpp-dev unicode-data)

# What scripts/bench needs on top: the benchmark library, the expat and pugixml baselines,
# the peer tool and the chart.
tesvarn_bench_packages=(libbenchmark-dev libexpat1-dev libpugixml-dev libimage-exiftool-perl gnuplot-nox python3)
# What scripts/package and the package tests add: dpkg-buildpackage with
# debhelper, lintian, hardening-check (devscripts), blhc for the build logs'
# flags, and man to check the manual page.
tesvarn_packaging_packages=(dpkg-dev debhelper binutils lintian devscripts blhc man-db)

# What the arm64 build and its tests under qemu add: Debian's cross toolchain,
# the emulator, and the arm64 builds (multiarch) of the C and C++ runtimes the
# test binaries run on and of the libraries they link; utfcpp, header-only,
# keeps its CMake files in the multiarch folder.
tesvarn_arm64_packages=(crossbuild-essential-arm64 qemu-user-static libc6:arm64 libstdc++6:arm64
                        zlib1g-dev:arm64 libminizip-dev:arm64 libgtest-dev:arm64
                        libutfcpp-dev:arm64 pkgconf:arm64)

# Prints the packages among "$@" that are not installed, one a line. A name
# without an architecture means the native one (or "all"): an arm64 -dev
# package installed alone must not pass for the native one.
tesvarn_missing() {
    local p name arch native
    native=$(dpkg --print-architecture)
    for p in "$@"; do
        name=${p%%:*}
        arch=${p#"$name"}
        arch=${arch#:}
        dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
            grep -Eq "^(${arch:-$native}|all) install ok installed$" || echo "$p"
    done
}

# Where the scripts write their full logs; their own output stays short.
tesvarn_logs=$tesvarn_root/build/logs

# Runs "$@" with its output appended to the file $tesvarn_log. On failure,
# prints the log's last lines and its path, and exits.
tesvarn_logged() {
    mkdir -p "$(dirname "$tesvarn_log")"
    local status=0
    "$@" >>"$tesvarn_log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    tail -n 30 "$tesvarn_log" >&2
    echo "FAILED (exit $status): $*" >&2
    echo "full log: $tesvarn_log" >&2
    exit 1
}

# Fails, showing them, when the logs "$@" hold compiler warnings: the builds
# the scripts make have none.
tesvarn_no_warnings() {
    local warnings
    warnings=$(grep -HE '^[^ ]+:[0-9]+:([0-9]+:)? warning:' "$@" || true)
    [ -z "$warnings" ] && return 0
    head -n 20 <<<"$warnings" >&2
    echo "FAILED: compiler warnings (in $*)" >&2
    exit 1
}

# apt-get install "$@", with apt-get update first only when that fails. A
# dpkg lock that another apt holds is waited for, up to 15 minutes.
tesvarn_apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    local log=$tesvarn_logs/apt.log
    local apt=(apt-get -q -o DPkg::Lock::Timeout=900)
    mkdir -p "$tesvarn_logs"
    "${apt[@]}" install -y "$@" >>"$log" 2>&1 ||
        { "${apt[@]}" update >>"$log" 2>&1 && "${apt[@]}" install -y "$@" >>"$log" 2>&1; } || {
        grep '^E:' "$log" | tail -n 3 >&2
        echo "apt-get log: $log" >&2
        return 1
    }
}

# Installs the packages of "$@" that are missing, with apt-get's options
# APT_OPTIONS (a word list, may be empty). Where it cannot, prints NOT_ROOT
# (not root) or FAILED (apt-get failed), printf formats of the missing
# packages, and returns non-zero.
tesvarn_install_missing() {
    local not_root=$1 failed=$2 apt_options=$3
    shift 3
    local missing
    mapfile -t missing < <(tesvarn_missing "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        # shellcheck disable=SC2059
        printf "$not_root\n" "${missing[*]}" >&2
        return 1
    fi
    echo "installing: ${missing[*]}" >&2
    # shellcheck disable=SC2086,SC2059
    tesvarn_apt_install $apt_options "${missing[@]}" ||
        { printf "$failed\n" "${missing[*]}" >&2; return 1; }
}

tesvarn_install() {
    tesvarn_install_missing "missing packages; run: sudo apt-get install -y %s" \
        "apt-get install failed: %s" "" "$@" || exit 2
}

# Installs what the arm64 build misses, adding the architecture to dpkg first.
# The arm64 -dev packages sit beside the native ones: an install that would
# remove any package is refused. Where it cannot install, it says so in one
# line and returns non-zero.
tesvarn_install_arm64() {
    local missing
    mapfile -t missing < <(tesvarn_missing "${tesvarn_arm64_packages[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "no arm64 build: it needs, as root, dpkg --add-architecture arm64 and" \
            "apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "installing: ${missing[*]}" >&2
    local errors
    errors=$(mktemp)
    if ! { dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64; } ||
        ! tesvarn_apt_install --no-remove "${missing[@]}" 2>"$errors"; then
        echo "no arm64 build: apt-get could not install ${missing[*]} ($(grep '^E:' "$errors" |
            tail -n 1))" >&2
        rm -f "$errors"
        return 1
    fi
    rm -f "$errors"
}

# TESVARN_JOBS=N caps the parallel build jobs (default: every core).
tesvarn_jobs=${TESVARN_JOBS:-$(nproc 2>/dev/null || echo 2)}
