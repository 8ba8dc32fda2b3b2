# A flock member's move choice (FlockUnit::ChooseMove: 180 headings by 3
# moves) against the same 540 candidates scored in a plain loop, side by
# side in one run.
if(TARGET NpcMind_core)
    orvane_bench(flock_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/flock/flock_bench.cpp
                 LIBS NpcMind_core OrvaneCore kitlib lumo2 tbdata
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(flock_bench xkeel xprobe xleaf)
endif()
