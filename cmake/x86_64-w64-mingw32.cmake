# Cross build for 64-bit Windows with Debian's mingw-w64 against
# libz-mingw-w64-dev and the minizip kept in third_party/minizip.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# The test binaries run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESVARN_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(TESVARN_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(TESVARN_WINE_LOADER ${TESVARN_WINE64})
set(TESVARN_WINE_ENV)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
