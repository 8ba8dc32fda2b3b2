# The auto-walk's planner (CharAutoPath::SetStartEnd: two picks, the path
# search and straightening, the shift into world coordinates and the ray
# shortening) on a 64 x 64 grid mesh of 8,192 triangles, against Detour's
# findNearestPoly twice, findPath and findStraightPath on the same
# triangles; the ratio is printed. Detour is the bench's peer only.
find_library(KSC_AUTOPATH_DETOUR Detour)
find_path(KSC_AUTOPATH_DETOUR_INCLUDE DetourNavMesh.h PATH_SUFFIXES recastnavigation)
if(TARGET ks_c_objects AND KSC_AUTOPATH_DETOUR AND KSC_AUTOPATH_DETOUR_INCLUDE)
    orvane_bench(ksc_autopath_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_autopath/ksc_autopath_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers
            ${KSC_AUTOPATH_DETOUR}
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/k3dcore/tests/model ${KSC_AUTOPATH_DETOUR_INCLUDE})
    add_dependencies(ksc_autopath_bench xkeel xprobe xleaf TableCache)
elseif(TARGET ks_c_objects)
    message(STATUS "Detour not found (librecast-dev): ksc_autopath_bench is not built")
endif()
