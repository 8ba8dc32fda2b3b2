# The combat log's line composition: a record's six parameters made into
# text and twenty cached texts filled into their slots and joined, beside
# fmt::format of the same twenty lines from the same values, in the same
# iterations. The composition is standard library only, so its one source
# file is compiled in.
find_package(fmt QUIET)
if(fmt_FOUND)
    orvane_bench(ksc_fightinfo_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_fightinfo/ksc_fightinfo_bench.cpp
            ${CMAKE_SOURCE_DIR}/client/src/gamestatic/gamefightlines.cpp
        LIBS fmt::fmt
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src/gamestatic ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_CURRENT_LIST_DIR}/common)
endif()
