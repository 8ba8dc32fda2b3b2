# The table driver of TableCache beside SQLite :memory: on an items table:
# key probes, rows opened by key and read through the row handle or looked
# up through a table object, equality candidates through a column index,
# memory per row.
find_package(SQLite3 REQUIRED)
orvane_bench(tabledb_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb/tabledb_bench.cpp
            ${TABLECACHE_SOURCES}
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers SQLite::SQLite3 PkgConfig::ODBC
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    # The allocator and the trace service come from beside the program.
    add_dependencies(tabledb_bench xkeel xprobe)
endif()
