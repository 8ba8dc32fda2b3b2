# The blade strip on the null device, time per sample (no peer library
# does this work): a raw sample pushed through the subdivision path and
# the strip's expiry and draw.
orvane_bench(k3dblade_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dblade/blade_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET k3dblade_bench AND TARGET xkeel)
    add_dependencies(k3dblade_bench xkeel xprobe)
endif()
