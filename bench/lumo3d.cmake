# The 3D plug-in's conversions between script values and native vectors and
# matrices, each beside the C library's sscanf of the same text in one run.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54 REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(lumo3d_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo3d/lumo3d_bench.cpp
             $<TARGET_OBJECTS:lumo3d_objects>
             LIBS OrvaneCore xclass xkeel_headers platform_win platform_web d3dx_tex flatrender_headers lumo2 k3dcore qfxgeometry2 scrivo PkgConfig::LUA54
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/scene_objects/include)
add_dependencies(lumo3d_bench xkeel xprobe xleaf)
