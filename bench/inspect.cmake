# A frame of the debug-drawing service on the null device: 20,000 lines
# submitted and the frame's draw. No peer library does this work; the
# figure is tracked across changes.
orvane_bench(inspect_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspect/inspect_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS InspectKit lumo3d lumo2 k3dcore qfxgeometry2 OrvaneCore platform_win platform_d3d9 xclass d3dx_math
    INCLUDE ${CMAKE_SOURCE_DIR}/inspect/include ${CMAKE_SOURCE_DIR}/scene_objects/include)
if(TARGET inspect_bench)
    add_dependencies(inspect_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
