# The NPC AI's data side beside its peers in one run: step texts parsed by
# AIAction::CreateAction against a hand-written sscanf/strtok reader that
# fills the same fields, and AIConfig's FindMoveAct and FindActByName over
# in-memory action tables against SQLite prepared statements on the same
# rows.
find_package(SQLite3 REQUIRED)
if(TARGET NpcMind_core)
    orvane_bench(npcmind_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/npcmind/npcmind_bench.cpp
        LIBS NpcMind_core OrvaneCore xclass xkeel_headers tbdata kitlib lumo2 MindCore
            MotionKit2 tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(npcmind_bench xkeel xprobe xleaf TableCache)
endif()
