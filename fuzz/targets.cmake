# The fuzz targets listed in fuzz/targets, for the libFuzzer build
# (fuzz/CMakeLists.txt) and the regression replay in the test suite
# (fuzz/replay.cmake).
set(TESVARN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${TESVARN_FUZZ_DIR}/targets tesvarn_fuzz_lines REGEX "^[a-z]")
set(TESVARN_FUZZ_TARGETS)
foreach(line IN LISTS tesvarn_fuzz_lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND TESVARN_FUZZ_TARGETS ${name})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TESVARN_FUZZ_DIR}/targets)
# The paragraph scan's plain reference, shared with the tests.
set(TESVARN_FUZZ_SOURCES_content_xml ${TESVARN_FUZZ_DIR}/../tests/paragraph_reference.cpp)
