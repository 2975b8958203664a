# Cross build for arm64 Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) against the multiarch arm64 libraries
# (libminizip-dev:arm64, zlib1g-dev:arm64, libgtest-dev:arm64).
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The test binaries run under qemu-user (qemu-user-static) on the multiarch
# runtime (libc6:arm64, libstdc++6:arm64), found by the arm64 loader in
# /usr/lib/aarch64-linux-gnu. The cross toolchain's own copy of the C library
# under /usr/aarch64-linux-gnu is not a runtime for them: under qemu 7.2 its
# pthread_create never returns.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(TESVARN_QEMU_AARCH64 qemu-aarch64-static)
if(TESVARN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TESVARN_QEMU_AARCH64})
endif()

# The arm64 .pc files only, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
