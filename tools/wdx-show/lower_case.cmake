# Writes OUTPUT from the Unicode Character Database's UnicodeData.txt (DATA):
# "{0xFROM, 0xTO}," for each character with a simple lowercase mapping, in
# code point order, for the table in lower_case.cpp.
string(REPEAT "[^;]*;" 12 skipped)
set(mapping "^([0-9A-F]+);${skipped}([0-9A-F]+);")
file(STRINGS ${DATA} lines REGEX "${mapping}")
list(LENGTH lines count)
if(count LESS 1000)
    message(FATAL_ERROR "${DATA} gives ${count} lowercase mappings: not the Unicode Character Database")
endif()
get_filename_component(source ${DATA} NAME)
string(CONCAT table "// Derived from the Unicode Character Database's ${source} by "
       "lower_case.cmake,\n// modified: only its ${count} simple lowercase mappings.\n")
foreach(line IN LISTS lines)
    string(REGEX MATCH "${mapping}" matched "${line}")
    string(APPEND table "{0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE ${OUTPUT}.new "${table}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
