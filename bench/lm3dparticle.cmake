# The particle object's frame (update, then OnRender into the render pipe)
# for 500 objects with small systems on the null device, beside the same
# frame of 500 bare engine particle models (matrix, Update, PipeRender) on
# the same file in the same run: what the script object adds.
orvane_bench(lm3dparticle_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lm3dparticle/lm3dparticle_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS lumo3d lumo2 k3dcore qfxgeometry2 OrvaneCore platform_win xclass
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include)
if(TARGET lm3dparticle_bench)
    add_dependencies(lm3dparticle_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
