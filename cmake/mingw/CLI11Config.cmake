include(${CMAKE_CURRENT_LIST_DIR}/headers.cmake)
if(NOT TARGET CLI11::CLI11)
    tesvarn_host_headers(CLI11::CLI11 CLI)
endif()
