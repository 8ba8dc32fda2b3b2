# The brain's pending-event list (AIEventMgr: adds, takes, settles and
# removals over reused slots) against a std::vector of the same records
# kept by the same rules with erase and push_back, side by side in one run.
if(TARGET NpcMind_core)
    orvane_bench(aievents_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/aievents/aievents_bench.cpp
                 LIBS NpcMind_core ksc_ai OrvaneCore kitlib lumo2 tbdata xkeel_headers
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(aievents_bench xkeel xprobe xleaf)
endif()
