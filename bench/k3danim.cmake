# The animation data's per-frame queries against plain glm on the same keys:
# a track's matrix at 10,000 times, and an action set of 60 bones in 2
# parts advanced for 1,000 frames from version 1 and version 2 data. The
# ratios and the resource bytes of both versions are printed.
orvane_bench(k3danim_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3danim/anim_bench.cpp
    LIBS k3dcore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET xkeel)
    add_dependencies(k3danim_bench xkeel xprobe)
endif()
