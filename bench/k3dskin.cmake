# Software skinning of 20,000 vertices with 4 influences each, and the skin
# player's evaluation of 80 bones with fades and controllers, each against
# plain glm doing the same on the same data (the ratios are printed); and
# the player's bone update at an unchanged time with a moved world.
orvane_bench(k3dskin_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dskin/skin_bench.cpp
    # The model fixtures write skeletons and actions as stored.
    LIBS k3dcore GTest::gtest
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model)
if(TARGET xkeel)
    add_dependencies(k3dskin_bench xkeel xprobe)
endif()
