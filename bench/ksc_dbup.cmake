# The row update exchange and the auction client beside their peers: the
# text form of update records against a from_chars reader and writer, the
# client's comparison of a server list against an SQLite join, and a batch
# of auction listings against INSERT OR REPLACE in one SQLite transaction.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_dbup_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_dbup/ksc_dbup_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/tests ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include ${CMAKE_CURRENT_LIST_DIR}/common)
    # The allocator, the trace service and TableCache come from beside the
    # program.
    add_dependencies(ksc_dbup_bench xkeel xprobe xleaf TableCache)
endif()
