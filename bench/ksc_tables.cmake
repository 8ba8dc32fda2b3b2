# The table watchers and table tools against SQLite on the same rows: the
# top list's rank file written and read back (CTopListEvent::WriteDBToFile
# then ReadFileToDB) beside one insert transaction and one prepared select,
# and CheckMonster's ChangeArea over the roles beside the same per-role
# lookups as prepared statements.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_tables_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_tables/ksc_tables_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator, the trace service and TableCache come from beside the
    # program.
    add_dependencies(ksc_tables_bench xkeel xprobe xleaf TableCache)
endif()
