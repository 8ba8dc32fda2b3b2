# The body's sound manager starting a sound (a pooled 3D sound, its link to
# the body, the reverb, the start) beside starting the same file directly
# through the runtime's sound manager, on the null sound output, in the
# same iterations (the ratio is printed; aim <= 1.5). The program uses the
# game's trace service (the xprobe library beside it), not the test
# programs' one that keeps every line and time span.
if(TARGET ks_c_objects)
    orvane_bench(ksc_sndmgr_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_sndmgr/ksc_sndmgr_bench.cpp
        LIBS ks_c_objects lumo3d lumo2 k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata xlumo_imp tabledb_common tabledb_backends_headers
            lumo3d_test_support platform_dsound OrvaneSound GTest::gtest
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/scene_objects/include
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include ${CMAKE_SOURCE_DIR}/client/tests ${CMAKE_SOURCE_DIR}/ilumolib/source
            ${CMAKE_SOURCE_DIR}/ilumolib/tests ${CMAKE_SOURCE_DIR}/outside/xlumo/src ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata)
    add_dependencies(ksc_sndmgr_bench xkeel xprobe xleaf xlumo lumo3d_strings TableCache)
endif()
