# Sourced by the scripts: installs the Debian packages the build needs.
# As root they are installed with apt-get; otherwise the command is printed.

tesvarn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

tesvarn_packages=(cmake g++ make pkg-config zlib1g-dev libminizip-dev libgtest-dev
                  libcli11-dev nlohmann-json3-dev libutfcpp-dev)

# What scripts/bench needs on top: the benchmark library, the expat baseline,
# the peer tool and the chart.
tesvarn_bench_packages=(libbenchmark-dev libexpat1-dev libimage-exiftool-perl gnuplot-nox python3)
# What scripts/package and the package tests add: dpkg-shlibdeps, and file,
# through which cpack picks the binaries to hand to it; lintian, and man to
# check the manual page.
tesvarn_packaging_packages=(dpkg-dev file binutils lintian man-db)

tesvarn_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
        exit 2
    fi
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${missing[@]}" >/dev/null ||
        { apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null; } ||
        { echo "apt-get install failed: ${missing[*]}" >&2; exit 2; }
}

# TESVARN_JOBS=N caps the parallel build jobs (default: every core).
tesvarn_jobs=${TESVARN_JOBS:-$(nproc 2>/dev/null || echo 2)}
