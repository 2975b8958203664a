# What both Windows toolchain files share: Debian's mingw-w64 (the
# posix-threads variant: the default one has no std::mutex) for the target
# TESVARN_MINGW_TRIPLET, libz-mingw-w64-dev, and the test binaries run by
# TESVARN_WINE_LOADER in a wine prefix of their own inside the build folder
# (made by the build, never ~/.wine), with TESVARN_WINE_ENV in front.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TESVARN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESVARN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESVARN_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TESVARN_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESVARN_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TESVARN_MINGW_TRIPLET})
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
set(ZLIB_INCLUDE_DIR /usr/${TESVARN_MINGW_TRIPLET}/include CACHE PATH "")
set(ZLIB_LIBRARY /usr/${TESVARN_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "")

# The header-only libraries (CLI11, nlohmann-json, utf8cpp) and googletest's
# sources come from the build machine's Debian packages; these configs give
# them to the Windows build without the rest of /usr/include.
foreach(tesvarn_package CLI11 nlohmann_json utf8cpp GTest)
    set(${tesvarn_package}_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw CACHE PATH "")
endforeach()

find_program(TESVARN_WINESERVER wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESVARN_WINE_LOADER)
    set(TESVARN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${TESVARN_WINEPREFIX} ${TESVARN_WINE_ENV} WINEDEBUG=-all
        ${TESVARN_WINE_LOADER})
endif()
