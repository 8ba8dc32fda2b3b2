# Instanced grass on the null device, time per call (no peer library
# draws instanced grass): Render of 10,000 instances by hardware and by
# shader instancing, 10,000 AddInstance calls, RandomPosition of 10,000
# instances and PickAsSphere over 10,000 instances.
orvane_bench(k3dgrass_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dgrass/grass_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET k3dgrass_bench AND TARGET xkeel)
    add_dependencies(k3dgrass_bench xkeel xprobe)
endif()
