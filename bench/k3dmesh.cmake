# The mesh layer's per-frame work on 100,000 vertices against plain glm on
# the same data: the packed memory blend of a position stream (glm::mix),
# the normalised blend of a normal stream (glm::normalize of glm::mix), and
# a morpher of 20 channels of 5,000 deltas. The ratios are printed.
orvane_bench(k3dmesh_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dmesh/mesh_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET xkeel)
    add_dependencies(k3dmesh_bench xkeel xprobe)
endif()
