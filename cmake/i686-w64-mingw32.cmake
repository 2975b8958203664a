# Cross build for 32-bit Windows with Debian's mingw-w64 against
# libz-mingw-w64-dev and the minizip kept in third_party/minizip, for 32-bit
# file managers.
#
#   cmake -S . -B build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The test binaries run under 32-bit wine (wine32:i386), in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TESVARN_MINGW_TRIPLET i686-w64-mingw32)
# wine32's own loader: /usr/bin/wine would take wine64 where wine32 is missing.
find_program(TESVARN_WINE32 wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(TESVARN_WINE_LOADER ${TESVARN_WINE32})
set(TESVARN_WINE_ENV WINEARCH=win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
