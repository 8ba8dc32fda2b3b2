# The file library: 10,000 small files read from disk, from a package and
# from memory, beside plain POSIX reads of the same disk files.
orvane_bench(files_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/files/files_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/files/files_services.cpp
    LIBS xleaf_imp OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/src ${CMAKE_SOURCE_DIR}/outside/xleaf/tests)
if(TARGET files_bench AND TARGET xkeel)
    add_dependencies(files_bench xkeel)
endif()
