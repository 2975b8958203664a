# A folder of the build holding links to one header library's folders under
# /usr/include, so that a Windows build sees those headers and none of the
# build machine's C library.
function(tesvarn_host_headers target)
    set(folder ${CMAKE_BINARY_DIR}/host-headers/${target})
    file(MAKE_DIRECTORY ${folder})
    foreach(name ${ARGN})
        file(CREATE_LINK /usr/include/${name} ${folder}/${name} SYMBOLIC)
    endforeach()
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder})
endfunction()
