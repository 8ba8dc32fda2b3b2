# The camera's hot paths against their peers, side by side in one run: the
# static limit boxes against Bullet's frame change and btRayAabb doing the
# same work, and the pose smoothing against the same steps written with
# glm; the ratios printed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
orvane_bench(viewrig_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewrig/viewrig_bench.cpp $<TARGET_OBJECTS:ViewRig_objects>
    LIBS lumo3d lumo2 k3dcore MotionKit2 qfxgeometry2 OrvaneCore platform_win platform_d3d9 xclass xkeel_headers
        tbdata d3dx_math PkgConfig::BULLET
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/plugins/ViewRig/include
        ${CMAKE_SOURCE_DIR}/plugins/ViewRig/src ${CMAKE_SOURCE_DIR}/inspect/include ${CMAKE_SOURCE_DIR}/client/include)
if(TARGET viewrig_bench)
    add_dependencies(viewrig_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
