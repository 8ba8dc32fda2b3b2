# The position manager's hot paths against plain peers in one run: a frame
# of its offset timelines and the offsets applied to the body for 10,000
# characters against a plain piecewise-linear integrator over the same keys,
# and the "M1" pose payload packed through the D3DX layer's half floats
# against Imath's half. The manager's sources are compiled in.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POSMGR_IMATH REQUIRED IMPORTED_TARGET Imath)
orvane_bench(posmgr_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/posmgr/posmgr_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/cbody/posmgr/ksposmgr.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/cbody/posmgr/ksposmgrmembers.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/cbody/posmgr/offtimeline.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamestatic/gameflowstat.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamestatic/gameitems.cpp
             ${CMAKE_SOURCE_DIR}/client/src/util/kscutil.cpp
             ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
             LIBS lumo2 lumo3d k3dcore kitlib qfxgeometry2 d3dx_math OrvaneCore platform_win xclass xkeel_headers
                 orvane_codepage tbdata PkgConfig::POSMGR_IMATH
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src
                 ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/src/gamelib/cbody/posmgr
                 ${CMAKE_SOURCE_DIR}/client/include ${CMAKE_SOURCE_DIR}/physics/include
                 ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
if(TARGET posmgr_bench)
    add_dependencies(posmgr_bench xkeel xprobe xleaf)
endif()
