# The engine's state blocks: 20 render states set and applied per draw for
# 10,000 draws on the null device, against sending the same states straight
# to the device in the same run; the ratio is printed.
orvane_bench(k3dstate_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dstate/statemgr_bench.cpp
    LIBS k3dcore platform_d3d9
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET xkeel)
    add_dependencies(k3dstate_bench xkeel xprobe)
endif()
