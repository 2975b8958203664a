# Sourced by the scripts: what the Windows builds (mingw-w64, posix threads)
# and their tests under wine need, and their installation.

# The cross compilers and binutils, Windows' zlib, wine to run the tests and
# the tool, googletest's sources (built for Windows with the tests), and zip
# for the archive.
tesvarn_windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                          binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64 googletest zip)
# The 32-bit build adds the i686 compilers and binutils (libz-mingw-w64-dev
# holds both zlibs) and 32-bit wine, an i386 package.
tesvarn_windows32_packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
                            binutils-mingw-w64-i686 libz-mingw-w64-dev wine32:i386 googletest)

# Installs what the Windows build misses; where it cannot (not root, or
# apt-get fails), says so in one line and returns non-zero.
tesvarn_install_windows() {
    tesvarn_install_missing "no Windows build: it needs, as root, apt-get install %s" \
        "no Windows build: apt-get could not install %s" --no-remove "${tesvarn_windows_packages[@]}"
}

# The same for the 32-bit build, adding the i386 architecture to dpkg first.
tesvarn_install_windows32() {
    local missing
    mapfile -t missing < <(tesvarn_missing "${tesvarn_windows32_packages[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "no 32-bit Windows build: it needs, as root, dpkg --add-architecture i386 and" \
            "apt-get install ${missing[*]}" >&2
        return 1
    fi
    # apt-get updates its lists when an install fails, as it does before the
    # new architecture's lists are there.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 || return 1
    tesvarn_install_missing "" "no 32-bit Windows build: apt-get could not install %s" --no-remove \
        "${missing[@]}"
}
