# Unpacking one archive (2,000 small files and 20 files of 2 MB) into a
# folder and, file by file as the page does, into a package, in the same
# run, and reading the package back through the file library.
orvane_bench(unpack_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/unpack/unpack_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/unpack/unpack_services.cpp
    LIBS gatehouse_lib xleaf_imp OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/src)
if(TARGET unpack_bench AND TARGET xkeel)
    add_dependencies(unpack_bench xkeel)
endif()
