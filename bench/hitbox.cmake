# The hit-box world's step against a Bullet collision world of the same
# boxes and capsules, and the pose conversions against glm, side by side in
# one run on the same inputs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
# The member tables of the plug-in's classes read Lua's stack inline.
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(hitbox_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hitbox/hitbox_bench.cpp
             $<TARGET_OBJECTS:MotionKit2_objects>
             LIBS OrvaneCore xclass xkeel_headers qfxgeometry2 d3dx_math platform_win lumo2 lumo3d kitlib tbdata
                  PkgConfig::BULLET PkgConfig::LUA54
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/physics/include
                     ${CMAKE_SOURCE_DIR}/physics/src ${CMAKE_SOURCE_DIR}/client/include)
add_dependencies(hitbox_bench xkeel xprobe xleaf)
