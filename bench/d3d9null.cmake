# The null Direct3D device's buffers made and released at counts from 1,000
# to 32,000: the per-buffer time of the largest count over the smallest's
# is printed, and the fitted complexity.
orvane_bench(d3d9null_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d9null/buffers_bench.cpp
    LIBS platform_d3d9
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
