# The skin model's current bone matrices of all 60 bones of a chain each
# frame, and the soft line's step, each beside glm doing the same maths on
# the same data in the same iterations (the ratios are printed). The
# skinning itself is the engine's and is measured by k3dskin_bench.
orvane_bench(lm3dskin_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lm3dskin/lm3dskin_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    # The model fixtures write skeletons and actions as stored.
    LIBS lumo3d lumo2 k3dcore qfxgeometry2 OrvaneCore platform_win xclass GTest::gtest
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include ${CMAKE_SOURCE_DIR}/k3dcore/tests/model
        ${CMAKE_SOURCE_DIR}/k3dcore/tests)
if(TARGET lm3dskin_bench)
    add_dependencies(lm3dskin_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
