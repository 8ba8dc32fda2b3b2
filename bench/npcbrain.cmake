# The NPC brain's script members from gml on a bound brain (a method of four
# numbers and a property read), beside plain Lua calling a C function and
# reading a table field; the ratios print as counters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54_NPCBRAIN_BENCH REQUIRED IMPORTED_TARGET lua5.4)
if(TARGET NpcMind_core)
    orvane_bench(npcbrain_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcbrain/npcbrain_bench.cpp
        LIBS NpcMind_core OrvaneCore xclass xkeel_headers tbdata kitlib lumo2 MindCore MotionKit2
            PkgConfig::LUA54_NPCBRAIN_BENCH
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/lumo2 ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src/gamelib/ai)
    add_dependencies(npcbrain_bench xkeel xprobe xleaf)
endif()
