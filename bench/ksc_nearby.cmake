# The nearby checks' "GetNearestRole" over 2,000 characters of a map beside
# a plain C++ loop applying the same distance and cone tests to a vector of
# positions, in one run.
if(TARGET ks_c_objects)
    orvane_bench(ksc_nearby_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_nearby/ksc_nearby_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_nearby_bench xkeel xprobe xleaf TableCache)
endif()
