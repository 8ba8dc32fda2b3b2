# The table driver of TableCache beside SQLite :memory: on an items table:
# key probes, rows opened by key and read through the row handle or looked
# up through a table object, equality candidates through a column index,
# memory per row.
find_package(SQLite3 REQUIRED)
orvane_bench(tabledb_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb/tabledb_bench.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtabledriver.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrow.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrowsort.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtable.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbset.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbsharemem.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_main.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_services.cpp
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers SQLite::SQLite3
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    # The allocator and the trace service come from beside the program.
    add_dependencies(tabledb_bench xkeel xprobe)
endif()
