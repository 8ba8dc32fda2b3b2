# The octree scene against Bullet's dynamic AABB tree on the same 10,000
# boxes, side by side in one run: re-placing 1,000 moved objects per frame,
# the nearest hit of 1,000 rays, and frustum culling; the ratios printed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
orvane_bench(k3dscene_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dscene/scene_bench.cpp
    LIBS k3dcore PkgConfig::BULLET
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET xkeel)
    add_dependencies(k3dscene_bench xkeel xprobe)
endif()
