# The world registry's vision query (AIWorldInfo::GetInvisionObj over 2,000
# registered proxies) against the same distance and angle tests over a
# plain array of positions, side by side in one run.
if(TARGET NpcMind_core)
    orvane_bench(aiworld_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/aiworld/aiworld_bench.cpp
                 LIBS NpcMind_core ksc_ai OrvaneCore kitlib lumo2 tbdata xkeel_headers
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include
                     ${CMAKE_SOURCE_DIR}/npc_ai/tests)
    add_dependencies(aiworld_bench xkeel xprobe xleaf)
endif()
