# The game library's ground picking geometry against its peers, side by side
# in one run on the same data: the segment-triangle test with weights against
# glm, the segment-box entry against Bullet's btRayAabb, and the ground
# octree's vertical probes and build against Bullet's BVH triangle mesh.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GROUND_BULLET REQUIRED IMPORTED_TARGET bullet)
orvane_bench(ground_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ground/ground_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/texturecolor/phyocttree.cpp
             LIBS qfxgeometry2 d3dx_math PkgConfig::GROUND_BULLET
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src)
