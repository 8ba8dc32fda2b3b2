# The game rules' row work against SQLite on the same rows: packed field
# records, full share records, the goods count select and cached row
# lookups, each beside the same work as prepared SQLite statements on an
# in-memory database.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_rules_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_rules/ksc_rules_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math orvane_codepage
            xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/tests
            ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator, the trace service and TableCache come from beside the
    # program.
    add_dependencies(ksc_rules_bench xkeel xprobe xleaf TableCache)
endif()
