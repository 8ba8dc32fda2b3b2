# The collision primitives of MotionKit2 against Bullet, side by side in one
# run: swept spheres, segment tests, box and capsule contacts, and
# collide-and-slide.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# The member tables of the plug-in's classes read Lua's stack inline.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(physics_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics/physics_bench.cpp
             $<TARGET_OBJECTS:MotionKit2_objects>
             LIBS OrvaneCore xclass xkeel_headers qfxgeometry2 d3dx_math platform_win lumo2 lumo3d kitlib PkgConfig::BULLET PkgConfig::LUA54
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/physics/include
                     ${CMAKE_SOURCE_DIR}/physics/src ${CMAKE_SOURCE_DIR}/physics/tests)
add_dependencies(physics_bench xkeel xprobe xleaf)
