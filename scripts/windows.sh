# Sourced by the scripts: what the Windows build (mingw-w64, posix threads)
# and its tests under wine need, and their installation.

# The cross compilers and binutils, Windows' zlib, wine to run the tests and
# the tool, and googletest's sources (built for Windows with the tests).
tesvarn_windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                          binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64 googletest)

# Installs what the Windows build misses; where it cannot (not root, or
# apt-get fails), says so in one line and returns non-zero.
tesvarn_install_windows() {
    tesvarn_install_missing "no Windows build: it needs, as root, apt-get install %s" \
        "no Windows build: apt-get could not install %s" --no-remove "${tesvarn_windows_packages[@]}"
}
