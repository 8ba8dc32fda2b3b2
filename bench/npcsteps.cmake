# The NPC AI's walking steps: one tick of 1,000 NPCs walking their routes
# with the move, face and do-action steps on the test bodies, against a
# plain C++ loop moving the same bodies along the same routes with the same
# acts, side by side in one run.
if(TARGET NpcMind_core)
    orvane_bench(npcsteps_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcsteps/npcsteps_bench.cpp
        LIBS NpcMind_core OrvaneCore xclass xkeel_headers tbdata kitlib lumo2 MindCore MotionKit2
            tabledb_common tabledb_backends_headers
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(npcsteps_bench xkeel xprobe xleaf TableCache)
endif()
