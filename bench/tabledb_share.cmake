# Shared-memory tables (storage type 4) beside the same table in ordinary
# memory: rows created per second, and the time a new process takes to load
# 10^5 rows left in shared memory.
orvane_bench(tabledb_share_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tabledb_share/tabledb_share_bench.cpp
            ${TABLECACHE_SOURCES}
    LIBS tabledb_common OrvaneCore xleaf_headers tabledb_backends_headers PkgConfig::ODBC
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb/src)
if(TARGET xkeel)
    add_dependencies(tabledb_share_bench xkeel xprobe)
endif()
