# Relations of TableCache beside SQLite :memory:: the rows of a kept
# relation, and of a relation rebuilt, against the indexed select a relation
# stands for.
find_package(SQLite3 REQUIRED)
orvane_bench(tabledb_relate_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb_relate/tabledb_relate_bench.cpp
            ${TABLECACHE_SOURCES}
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers SQLite::SQLite3 PkgConfig::ODBC
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    # The allocator and the trace service come from beside the program.
    add_dependencies(tabledb_relate_bench xkeel xprobe)
endif()
