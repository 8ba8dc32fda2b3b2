# The logic map's frame (OnUpdate with the check-point expiry and the
# distance event, then CheckPUpdate) over 500 registered characters and 50
# check points, beside the same keyed row reads as SQLite prepared
# statements with the same tests in plain C++.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_logicmap_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_logicmap/ksc_logicmap_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_logicmap_bench xkeel xprobe xleaf TableCache)
endif()
