# The model resources: loading a frame mesh of 100,000 vertices and
# 200,000 triangles from its file (read as XBC, Load, RestoreResource on
# the null device) against Assimp importing the same mesh as binary PLY
# with post-processing off, with the ratio printed; and queuing 10,000
# frame models in the render pipe, time per entry.
find_package(assimp QUIET)
if(assimp_FOUND)
    orvane_bench(k3dmodel_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dmodel/model_bench.cpp
        LIBS k3dcore assimp::assimp
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
    if(TARGET xkeel)
        add_dependencies(k3dmodel_bench xkeel xprobe)
    endif()
endif()
