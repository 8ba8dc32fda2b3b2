# The map scene's path search (MapScene::FindPath: two picks, the search and
# the straightening) against Detour's findNearestPoly, findPath and
# findStraightPath on the same 64 x 64 grid; the ratio is printed. Detour is
# the bench's peer only.
find_library(MAPSCENE_DETOUR_LIBRARY Detour)
find_path(MAPSCENE_DETOUR_INCLUDE DetourNavMesh.h PATH_SUFFIXES recastnavigation)
if(TARGET ks_c_objects AND MAPSCENE_DETOUR_LIBRARY AND MAPSCENE_DETOUR_INCLUDE)
    orvane_bench(ksc_mapscene_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/mapscene/findpath_bench.cpp ${CMAKE_SOURCE_DIR}/client/tests/services.cpp
        LIBS ks_c_objects lumo3d lumo2 k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata xlumo_imp tabledb_common tabledb_backends_headers
            GTest::gtest ${MAPSCENE_DETOUR_LIBRARY}
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util
            ${CMAKE_SOURCE_DIR}/k3dcore/tests/model ${CMAKE_SOURCE_DIR}/outside/xprobe/include
            ${CMAKE_SOURCE_DIR}/client/tests ${CMAKE_SOURCE_DIR}/ilumolib/tests ${CMAKE_SOURCE_DIR}/ilumolib/source
            ${CMAKE_SOURCE_DIR}/outside/xlumo/src ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata ${MAPSCENE_DETOUR_INCLUDE})
    add_dependencies(ksc_mapscene_bench xkeel xprobe xleaf xlumo TableCache)
endif()
