# Line picking of a 50,000-triangle indexed mesh (K3_PickRenderAble: the
# posed positions, the index buffer read, every triangle against the line)
# beside a plain loop over the same triangles with glm's
# intersectRayTriangle. The ratio is printed.
orvane_bench(k3dpick_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dpick/pick_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET xkeel)
    add_dependencies(k3dpick_bench xkeel xprobe)
endif()
