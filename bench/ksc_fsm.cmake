# The state machine's state entry: EnterState of 1,000 machines cycling
# through 16 states (the statedef row, its relation and its input rows read
# through TableCache, the state object made and started) beside the same
# keyed reads through SQLite prepared statements and a plain new of the same
# state object.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_fsm_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_fsm/ksc_fsm_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util
            ${CMAKE_SOURCE_DIR}/client/src/gamelib/fsm ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator, the trace service and the database set come from beside
    # the program.
    add_dependencies(ksc_fsm_bench xkeel xprobe xleaf TableCache DocStore)
endif()
