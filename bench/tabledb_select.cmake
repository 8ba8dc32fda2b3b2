# Table object selects of TableCache beside SQLite :memory: on an items
# table: equality through a column index, the first call that builds it, a
# sorted range, composite equality and an OR of two groups.
find_package(SQLite3 REQUIRED)
orvane_bench(tabledb_select_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb_select/tabledb_select_bench.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtabledriver.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrow.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrowsort.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtable.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtableselect.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbselect.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbset.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_main.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_services.cpp
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers SQLite::SQLite3
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    add_dependencies(tabledb_select_bench xkeel xprobe)
endif()
