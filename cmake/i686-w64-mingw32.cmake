# Cross build for 32-bit Windows with Debian's mingw-w64 (the posix-threads
# variant: the default one has no std::mutex) against libz-mingw-w64-dev and
# the minizip kept in third_party/minizip, for 32-bit file managers.
#
#   cmake -S . -B build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# The test binaries run under 32-bit wine (wine32:i386), in a 32-bit wine
# prefix of their own inside the build folder (made by the build, never
# ~/.wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_AR i686-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB i686-w64-mingw32-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing beyond Windows' own DLLs: the C++ runtime, winpthreads and zlib are
# linked in. No link time in the image headers and the export directory, so
# that two builds of the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(ZLIB_INCLUDE_DIR /usr/i686-w64-mingw32/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/i686-w64-mingw32/lib/libz.a CACHE FILEPATH "")

# The header-only libraries (CLI11, nlohmann-json, utf8cpp) and googletest's
# sources come from the build machine's Debian packages; these configs give
# them to the Windows build without the rest of /usr/include.
foreach(tesvarn_package CLI11 nlohmann_json utf8cpp GTest)
    set(${tesvarn_package}_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")
endforeach()

# wine32's own loader: /usr/bin/wine would take wine64 where wine32 is missing.
find_program(TESVARN_WINE32 wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(TESVARN_WINESERVER wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESVARN_WINE32)
    set(TESVARN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${TESVARN_WINEPREFIX} WINEARCH=win32 WINEDEBUG=-all ${TESVARN_WINE32})
endif()
