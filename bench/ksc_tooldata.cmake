# The script tools' cached game data lookups (titles, war-team levels) over
# the test fixture's databases beside the same lookups as prepared SQLite
# statements on the same files.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects AND TARGET ksc_tooldata_fixtures)
    orvane_bench(ksc_tooldata_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_tooldata/ksc_tooldata_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator, the trace service, TableCache and DocStore come from
    # beside the program; the databases are the tests' fixtures.
    add_dependencies(ksc_tooldata_bench xkeel xprobe xleaf TableCache DocStore ksc_tooldata_fixtures)
    target_compile_definitions(ksc_tooldata_bench PRIVATE
        KSC_TOOLDATA_FIXTURES="${CMAKE_BINARY_DIR}/client/fixtures/tooldata/")
endif()
