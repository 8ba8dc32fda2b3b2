# The particle system on the null device, time per frame (no peer library
# does this work): Update of a system of 20,000 live particles, the upload
# of its changed set and its draw, replicated and instanced.
orvane_bench(k3dparticle_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dparticle/particle_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET k3dparticle_bench AND TARGET xkeel)
    add_dependencies(k3dparticle_bench xkeel xprobe)
endif()
