# Table object selects of TableCache beside SQLite :memory: on an items
# table: equality through a column index, the first call that builds it, a
# sorted range, composite equality and an OR of two groups.
find_package(SQLite3 REQUIRED)
orvane_bench(tabledb_select_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb_select/tabledb_select_bench.cpp
            ${TABLECACHE_SOURCES}
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers SQLite::SQLite3 PkgConfig::ODBC
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    add_dependencies(tabledb_select_bench xkeel xprobe)
endif()
