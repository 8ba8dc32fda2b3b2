# A target rule's condition evaluated over 2,000 NPCs against muParser
# (Debian's libmuparser-dev) evaluating the same expression with the same
# values bound, side by side in one run.
if(TARGET NpcMind_core)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
    orvane_bench(aitarget_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/aitarget/aitarget_bench.cpp
                 LIBS NpcMind_core OrvaneCore kitlib lumo2 tbdata xkeel_headers PkgConfig::MUPARSER
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include
                     ${CMAKE_SOURCE_DIR}/client/src/gamelib/ai ${CMAKE_SOURCE_DIR}/npc_ai/tests)
    add_dependencies(aitarget_bench xkeel xprobe xleaf)
endif()
