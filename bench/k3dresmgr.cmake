# The engine's resource manager over 10,000 resources: name lookups
# (GetResource) against std::unordered_map lookups of the same keys, and an
# eviction pass against sorting and walking the same time stamps in a plain
# vector, in the same run; the ratios are printed.
orvane_bench(k3dresmgr_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dresmgr/resmgr_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET xkeel)
    add_dependencies(k3dresmgr_bench xkeel xprobe)
endif()
