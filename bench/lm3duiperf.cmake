# The UI performance test item's four modes with 5,000 rectangles straight
# through the 3D engine device, against the same rectangles through the 3D
# device's UI render driver, on the OpenGL device (headless, llvmpipe), in
# the same iterations.
orvane_bench(lm3duiperf_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lm3duiperf/lm3duiperf_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS lumo3d lumo2 k3dcore flatrender_quad flatrender_uir ixgraphicsrecord OrvaneCore platform_win xclass
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include)
if(TARGET lm3duiperf_bench)
    add_dependencies(lm3duiperf_bench xkeel xprobe xleaf xlumo flatrender lumo3d_strings)
endif()
