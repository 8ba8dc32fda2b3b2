# The item package: the inspected item's rows and sums (six gems) beside a
# plain parse of the same pair texts into maps, and the tidying plan of a
# 200-item pack beside a plain merge and sort of the same records (the
# ratios print as counters).
if(TARGET ks_c_objects)
    orvane_bench(ksc_pack_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_pack/ksc_pack_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math orvane_codepage
            xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers camanim
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/tests
            ${CMAKE_SOURCE_DIR}/client/tests/pack ${CMAKE_SOURCE_DIR}/client/include ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_pack_bench xkeel xprobe xleaf TableCache)
endif()
