# NPC ticks per second: 200 NPCs (script-decision guards, wanderers and
# engine-decision animals with 20 engine events) for 10 simulated seconds
# through the real runtime, against a plain C++ program with the same rules
# on the same test bodies; 1,000 NPCs beside it. The ratio prints as a
# counter.
if(TARGET NpcMind_core AND TARGET npcmind_scenario_fixtures)
    orvane_bench(npcticks_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcticks/npcticks_bench.cpp
                 LIBS NpcMind_core ksc_ai OrvaneCore kitlib lumo2 tbdata xkeel_headers MindCore MotionKit2 scrivo
                     platform_win
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/npc_ai/tests
                     ${CMAKE_SOURCE_DIR}/npc_ai/tests/scenario ${CMAKE_SOURCE_DIR}/client/include
                     ${CMAKE_SOURCE_DIR}/client/src/gamelib/ai ${CMAKE_SOURCE_DIR}/ilumolib/tests)
    # The scenario's act tables and the NPC AI's other fixtures, read
    # through the table cache as the game reads them.
    add_dependencies(npcticks_bench xkeel xprobe xleaf xlumo npcmind_strings TableCache DocStore
        npcmind_scenario_fixtures)
    target_compile_definitions(npcticks_bench PRIVATE
        NPCMIND_FIXTURES="${CMAKE_BINARY_DIR}/npc_ai/scenario_fixtures/"
        NPCTICKS_SCRIPTS="${CMAKE_CURRENT_LIST_DIR}/npcticks/scripts/")
endif()
