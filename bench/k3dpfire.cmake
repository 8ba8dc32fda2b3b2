# The particle fire on the null device, time per step (no peer library does
# this work): the fixed step over 16,384 particles, and a whole frame of
# the instanced path (catch-up, upload, draw).
orvane_bench(k3dpfire_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dpfire/pfire_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET k3dpfire_bench AND TARGET xkeel)
    add_dependencies(k3dpfire_bench xkeel xprobe)
endif()
