# The movable's world matrix through a chain of 8 linked movables, and the
# render-able's per-pass distance, fade and light selection over 16 lights,
# each beside the same math written with glm, in the same iterations.
orvane_bench(lm3dmovable_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lm3dmovable/lm3dmovable_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS lumo3d lumo2 k3dcore qfxgeometry2 OrvaneCore platform_win xclass
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include)
if(TARGET lm3dmovable_bench)
    add_dependencies(lm3dmovable_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
