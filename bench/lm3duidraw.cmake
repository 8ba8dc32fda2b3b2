# One UI frame of 5,000 quads through the 3D device's UI driver (the plug-in
# as the runtime loads it) and through the 2D renderer's own driver, both on
# the OpenGL device (headless, llvmpipe), in the same iterations.
orvane_bench(lm3duidraw_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lm3duidraw/lm3duidraw_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS lumo3d lumo2 k3dcore flatrender_quad flatrender_uir ixgraphicsrecord OrvaneCore platform_win xclass
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include)
if(TARGET lm3duidraw_bench)
    add_dependencies(lm3duidraw_bench xkeel xprobe xleaf xlumo flatrender lumo3d_strings)
endif()
