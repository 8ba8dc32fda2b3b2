# The game event hub's FireEvent to a thousand listeners held by weak
# references against a plain vector of listener pointers called in a loop,
# side by side in one run.
orvane_bench(eventhub_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/eventhub/eventhub_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/game/eventmgr/gameeventmgr.cpp
             LIBS kitlib lumo2 OrvaneCore xclass xkeel_headers
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src
                 ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
add_dependencies(eventhub_bench xkeel xprobe xleaf)
