# The skill manager's GetTotalLev of 1,000 skill codes over a 10-record
# skill binary in the role's row, beside plain C++ reading the same bytes
# with memcpy and the same extra-level map (the ratio prints as a counter).
if(TARGET ks_c_objects)
    orvane_bench(ksc_skill_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_skill/ksc_skill_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math orvane_codepage
            xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/tests
            ${CMAKE_SOURCE_DIR}/client/include ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator, the trace service and TableCache come from beside the
    # program.
    add_dependencies(ksc_skill_bench xkeel xprobe xleaf TableCache)
endif()
