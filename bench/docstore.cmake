# DocStore's table load from a current .pelt cache file beside one plain
# read() of the same file, SQLite reading every column of every row of the
# Access-format file, the rebuild from the database, and memory per row.
find_package(SQLite3 REQUIRED)
orvane_bench(docstore_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/docstore/docstore_bench.cpp
            ${CMAKE_SOURCE_DIR}/tabledb_backends/src/adodatabase.cpp
            ${CMAKE_SOURCE_DIR}/tabledb_backends/src/filedata.cpp
            ${CMAKE_SOURCE_DIR}/tabledb_backends/src/backend_publish.cpp
            ${CMAKE_SOURCE_DIR}/tabledb_backends/src/backend_services.cpp
    LIBS tabledb_common OrvaneCore platform_ado tabledb_backends_headers SQLite::SQLite3
    INCLUDE ${CMAKE_SOURCE_DIR}/tabledb_backends/src)
target_compile_definitions(docstore_bench PRIVATE ADODB_DOCSTORE)
if(TARGET xkeel)
    # The allocator, the trace service and TableCache come from beside the
    # program.
    add_dependencies(docstore_bench xkeel xprobe TableCache)
endif()
