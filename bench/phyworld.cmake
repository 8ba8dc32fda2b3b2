# MotionKit2's collision world against Bullet on the same meshes, side by side
# in one run: octree and BVH builds and their memory, nearest segment hits,
# swept spheres and sphere contacts through the two worlds, and loading a
# scene physics file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# The member tables of the plug-in's classes read Lua's stack inline.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(phyworld_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/phyworld/phyworld_bench.cpp
             $<TARGET_OBJECTS:MotionKit2_objects>
             LIBS OrvaneCore xclass xkeel_headers qfxgeometry2 d3dx_math platform_win lumo2 lumo3d kitlib phyfixture
                  PkgConfig::BULLET PkgConfig::LUA54
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/physics/include
                     ${CMAKE_SOURCE_DIR}/physics/src)
add_dependencies(phyworld_bench xkeel xprobe xleaf)
