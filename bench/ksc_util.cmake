# The game library's splitters and ReplaceAll against Abseil's StrSplit and
# StrReplaceAll on the same text in each iteration.
find_package(absl REQUIRED)
orvane_bench(ksc_util_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_util/ksc_util_bench.cpp ${CMAKE_SOURCE_DIR}/client/src/util/kscutil.cpp
    LIBS OrvaneCore orvane_codepage xclass absl::strings
    INCLUDE ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_CURRENT_LIST_DIR}/common)
# XString's pool comes from the base-services library beside the program.
add_dependencies(ksc_util_bench xkeel)
