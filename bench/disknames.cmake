# The file-name layer: opening and stat-ing 10,000 ASCII names and 10,000
# Chinese names through it, beside the plain system calls on the same files.
orvane_bench(disknames_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/disknames/disknames_bench.cpp
    LIBS OrvaneCore)
