# The game library's ground picking geometry against its peers, side by side
# in one run on the same data: the segment-triangle test with weights against
# glm, the segment-box entry against Bullet's btRayAabb, and the ground
# octree's vertical probes and build against Bullet's BVH triangle mesh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GROUND_BULLET REQUIRED IMPORTED_TARGET bullet)
orvane_bench(ground_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ground/ground_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor/phyocttree.cpp
             LIBS qfxgeometry2 d3dx_math OrvaneCore PkgConfig::GROUND_BULLET
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src)

# The ground texture object's texel pick through its octree against the
# same picks through its mesh walk, on the null device, with the object's
# sources compiled in (it is hidden inside the game library).
orvane_bench(groundpick_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ground/groundpick_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor/mapctexture.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor/phyocttree.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor/collisionfuncs.cpp
             ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
             # The frame and texture writers of the engine tests make the ground.
             LIBS lumo3d lumo2 k3dcore qfxgeometry2 d3dx_math OrvaneCore platform_win xclass xkeel_headers
                 ixgraphicsrecord GTest::gtest PkgConfig::GROUND_BULLET
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src
                 ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor ${CMAKE_SOURCE_DIR}/client/include
                 ${CMAKE_SOURCE_DIR}/scene_objects/include ${CMAKE_SOURCE_DIR}/k3dcore/tests
                 ${CMAKE_SOURCE_DIR}/k3dcore/tests/model ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
if(TARGET groundpick_bench)
    add_dependencies(groundpick_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
