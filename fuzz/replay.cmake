# Replays the kept fuzz findings and the committed seeds through each fuzz
# target's entry point, as ordinary tests (no libFuzzer needed).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(target IN LISTS TESVARN_FUZZ_TARGETS)
    add_executable(replay_${target} ${TESVARN_FUZZ_DIR}/fuzz_${target}.cpp
                   ${TESVARN_FUZZ_DIR}/replay_main.cpp ${TESVARN_FUZZ_SOURCES_${target}})
    target_include_directories(replay_${target} PRIVATE ${TESVARN_FUZZ_DIR}/../tests)
    target_link_libraries(replay_${target} PRIVATE tesvarn_plugin_core utf8cpp)
    tesvarn_target_options(replay_${target})
    add_test(NAME fuzz_regressions_${target}
             COMMAND replay_${target} ${TESVARN_FUZZ_DIR}/regressions/${target}
                     ${TESVARN_FUZZ_DIR}/seeds/${target})
    set_tests_properties(fuzz_regressions_${target} PROPERTIES TIMEOUT 300)
endforeach()
