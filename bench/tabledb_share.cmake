# Shared-memory tables (storage type 4) beside the same table in ordinary
# memory: rows created per second, and the time a new process takes to load
# 10^5 rows left in shared memory.
orvane_bench(tabledb_share_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb_share/tabledb_share_bench.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtabledriver.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbsharemem.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrow.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbrowsort.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbtable.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/dbset.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_main.cpp
            ${CMAKE_SOURCE_DIR}/tabledb/src/tablecache_services.cpp
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    add_dependencies(tabledb_share_bench xkeel xprobe)
endif()
