# The navigation mesh's path search and straightening against Detour's
# findPath and findStraightPath on the same 64 x 64 grid of triangles; the
# ratio is printed. Detour is the bench's peer only.
find_library(DETOUR_LIBRARY Detour)
find_path(DETOUR_INCLUDE DetourNavMesh.h PATH_SUFFIXES recastnavigation)
if(DETOUR_LIBRARY AND DETOUR_INCLUDE)
    orvane_bench(k3dnav_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dnav/nav_bench.cpp
        LIBS k3dcore ${DETOUR_LIBRARY}
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests/model ${DETOUR_INCLUDE})
    if(TARGET xkeel)
        add_dependencies(k3dnav_bench xkeel xprobe)
    endif()
else()
    message(STATUS "Detour not found (librecast-dev): k3dnav_bench is not built")
endif()
