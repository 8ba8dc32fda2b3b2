# The NPC AI's direction and path worker: 1,000 direction requests through
# the worker against the same ten-probe fans run inline, over one "Physics"
# object and one generated map, side by side in one run.
if(TARGET NpcMind_core AND TARGET phyfixture)
    orvane_bench(npcworker_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcworker/npcworker_bench.cpp
                 LIBS NpcMind_core OrvaneCore kitlib lumo2 tbdata xkeel_headers MotionKit2 phyfixture
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include
                     ${CMAKE_SOURCE_DIR}/npc_ai/tests)
    add_dependencies(npcworker_bench xkeel xprobe xleaf)
endif()
