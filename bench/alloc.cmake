# The string pool against glibc malloc on a string workload, side by side.
orvane_bench(alloc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/alloc/alloc_bench.cpp LIBS OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/core/src ${CMAKE_SOURCE_DIR}/outside/xkeel/include)
