# The picker's hover pick over 1,000 frame models against Bullet's ray test
# over the same quads, and its per-object box rejection against the same
# steps written with glm, side by side in one run; the ratios printed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
orvane_bench(hitselect_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/hitselect/hitselect_bench.cpp $<TARGET_OBJECTS:HitSelect_objects>
    LIBS lumo3d lumo2 k3dcore MotionKit2 qfxgeometry2 OrvaneCore platform_win xclass xkeel_headers
        flatrender_headers ixgraphicsrecord PkgConfig::BULLET GTest::gtest
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/plugins/HitSelect/include
        ${CMAKE_SOURCE_DIR}/plugins/HitSelect/src ${CMAKE_SOURCE_DIR}/scene_objects/include
        ${CMAKE_SOURCE_DIR}/scene_objects/tests ${CMAKE_SOURCE_DIR}/k3dcore/tests)
if(TARGET hitselect_bench)
    add_dependencies(hitselect_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
