# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the regression replay in the test suite (fuzz/replay.cmake).
set(TESVARN_FUZZ_TARGETS meta_xml content_xml document utf8_to_utf16 file_name)
set(TESVARN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
