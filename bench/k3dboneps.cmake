# Bone particle effects of 64 bones advanced frame by frame on the null
# device: under key controllers beside the same key interpolation written
# with glm (decompose, slerp, compose), and under rule controllers.
orvane_bench(k3dboneps_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dboneps/boneps_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET xkeel)
    add_dependencies(k3dboneps_bench xkeel xprobe)
endif()
