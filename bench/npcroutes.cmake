# NPC routes: 1,000 full route requests of the NPC AI (the path worker,
# "FindPath" on the navigation mesh on the main thread, smoothing rays on
# the physics manager) against Detour's findNearestPoly, findPath and
# findStraightPath on the same walled 64 x 64 grid; the CPU-time ratio is
# printed. Detour is the bench's peer only.
find_library(DETOUR_LIBRARY Detour)
find_path(DETOUR_INCLUDE DetourNavMesh.h PATH_SUFFIXES recastnavigation)
if(TARGET NpcMind_core AND TARGET phyfixture AND DETOUR_LIBRARY AND DETOUR_INCLUDE)
    orvane_bench(npcroutes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcroutes/npcroutes_bench.cpp
                 LIBS NpcMind_core OrvaneCore kitlib lumo2 tbdata xkeel_headers MotionKit2 phyfixture k3dcore
                     ${DETOUR_LIBRARY}
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/npc_ai/tests
                     ${CMAKE_SOURCE_DIR}/k3dcore/tests/model ${CMAKE_SOURCE_DIR}/client/include ${DETOUR_INCLUDE})
    # Every request looks its area's name up in "k_g_clinet.mdb": the NPC
    # AI tests' fixture, read through the table cache as the game reads it.
    add_dependencies(npcroutes_bench xkeel xprobe xleaf TableCache DocStore npcmind_fixtures)
    target_compile_definitions(npcroutes_bench PRIVATE NPCMIND_FIXTURES="${CMAKE_BINARY_DIR}/npc_ai/fixtures/")
endif()
