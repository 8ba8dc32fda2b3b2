# The NPC state frame reader ("M0", six halves) against glm's half unpacking
# on the same frames in one run: the reader's sources are compiled in.
orvane_bench(ksc_npcframes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_npcframes/ksc_npcframes_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/game/npc/npcrecords.cpp
             LIBS d3dx_math
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src)
