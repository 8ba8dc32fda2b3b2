# XBC reading: a generated 50 MB node tree loaded from a mapped file, beside
# touching every cache line of the same mapped file.
orvane_bench(xbc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xbc/xbc_bench.cpp LIBS OrvaneCore)
