# Software skinning of 20,000 vertices with 4 influences each against plain
# glm doing the same weighted-matrix skinning on the same data. The ratio
# is printed.
orvane_bench(k3dskin_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dskin/skin_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET xkeel)
    add_dependencies(k3dskin_bench xkeel xprobe)
endif()
