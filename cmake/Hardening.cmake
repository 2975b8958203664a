# Hardening of the binaries we build, whoever builds them: the plugin parses
# untrusted files inside the file manager's process.
#
# Each flag is added only where the flags already in effect (the
# distribution's CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS) do not choose it,
# so a distribution's own choice, such as a FORTIFY level of 3, stands.
# TESVARN_HARDENING=OFF leaves the flags as they come.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# The tool is linked as a position-independent executable (-pie), not only
# compiled as position-independent code.
check_pie_supported(LANGUAGES CXX)

set(tesvarn_hardening_compile)
set(tesvarn_hardening_link)

string(TOUPPER "${CMAKE_BUILD_TYPE}" tesvarn_build_type)
set(tesvarn_compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tesvarn_build_type}}")
set(tesvarn_link_flags "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")

# Adds FLAG to the compile options when PATTERN is not found in the flags in
# effect and the compiler takes it.
function(tesvarn_hardening_flag pattern flag)
    if(tesvarn_compile_flags MATCHES "${pattern}")
        return()
    endif()
    string(MAKE_C_IDENTIFIER "TESVARN_HAS${flag}" check)
    check_cxx_compiler_flag(${flag} ${check})
    if(${check})
        list(APPEND tesvarn_hardening_compile ${flag})
        set(tesvarn_hardening_compile ${tesvarn_hardening_compile} PARENT_SCOPE)
    endif()
endfunction()

if(TESVARN_HARDENING)
    tesvarn_hardening_flag("-f(no-)?stack-protector" -fstack-protector-strong)
    # Windows probes every stack page itself, and mingw-w64's gcc 12 fails
    # with an internal error on some functions under this flag.
    if(NOT WIN32)
        tesvarn_hardening_flag("-f(no-)?stack-clash-protection" -fstack-clash-protection)
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        tesvarn_hardening_flag("-fcf-protection" -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        tesvarn_hardening_flag("-mbranch-protection" -mbranch-protection=standard)
    endif()
    # FORTIFY works only with optimisation: a build without it would warn on
    # every file and check nothing.
    if(NOT tesvarn_compile_flags MATCHES "_FORTIFY_SOURCE" AND
       tesvarn_compile_flags MATCHES "(^| )-O([1-3sz]|fast)?( |$)")
        list(APPEND tesvarn_hardening_compile -D_FORTIFY_SOURCE=2)
    endif()
    if(WIN32)
        # RELRO and immediate binding are ELF's; a PE image gets address
        # randomisation (over the whole 64-bit space where there is one) and
        # a non-executable stack and heap. The stack protector's and
        # FORTIFY's checks live in libssp there, which the driver links for
        # this flag.
        list(APPEND tesvarn_hardening_link -Wl,--dynamicbase -Wl,--nxcompat -fstack-protector-strong)
        if(CMAKE_SIZEOF_VOID_P EQUAL 8)
            list(APPEND tesvarn_hardening_link -Wl,--high-entropy-va)
        endif()
    else()
        if(NOT tesvarn_link_flags MATCHES "-z,?relro")
            list(APPEND tesvarn_hardening_link -Wl,-z,relro)
        endif()
        if(NOT tesvarn_link_flags MATCHES "-z,?now")
            list(APPEND tesvarn_hardening_link -Wl,-z,now)
        endif()
    endif()
    if(tesvarn_hardening_compile OR tesvarn_hardening_link)
        list(JOIN tesvarn_hardening_compile " " tesvarn_shown_compile)
        list(JOIN tesvarn_hardening_link " " tesvarn_shown_link)
        message(STATUS "Hardening adds: ${tesvarn_shown_compile} ${tesvarn_shown_link}")
    endif()
endif()

# Called for every target of ours (tesvarn_target_options).
function(tesvarn_harden target)
    target_compile_options(${target} PRIVATE ${tesvarn_hardening_compile})
    target_link_options(${target} PRIVATE ${tesvarn_hardening_link})
endfunction()
