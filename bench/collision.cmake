# MotionKit2's body-against-body collision against Bullet, side by side in
# one run: the box pair test against btBoxBoxDetector, and the contact
# detection of a crowd against a btCollisionWorld over a dynamic AABB tree;
# and loading a body's box table against libcsv splitting the same bytes.
find_package(PkgConfig REQUIRED)
find_library(COLLISION_BENCH_CSV csv REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# The member tables of the plug-in's classes read Lua's stack inline.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(collision_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/collision/collision_bench.cpp
             $<TARGET_OBJECTS:MotionKit2_objects>
             LIBS OrvaneCore xclass xkeel_headers qfxgeometry2 d3dx_math platform_win lumo2 lumo3d kitlib
                  phyfixture PkgConfig::BULLET PkgConfig::LUA54 ${COLLISION_BENCH_CSV}
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/physics/include
                     ${CMAKE_SOURCE_DIR}/physics/src)
add_dependencies(collision_bench xkeel xprobe xleaf)
