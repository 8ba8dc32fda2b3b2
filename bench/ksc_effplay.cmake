# Effects in play: one frame of 200 running effect instances with two
# fading-model sub-effects each (the owner's UpdateUsers with the sub-effects'
# value tracks into their models' colours), beside a plain C++ loop over the
# same 400 tracks doing only the interpolation, in the same iterations (the
# ratio is printed; aim <= 3). Rows: fades of 0.3 to 3 s in and out at 16 ms
# frames, and one slow fade in which no colour byte moves.
if(TARGET ks_c_objects)
    orvane_bench(ksc_effplay_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_effplay/ksc_effplay_bench.cpp ${CMAKE_SOURCE_DIR}/client/tests/services.cpp
        LIBS ks_c_objects lumo3d lumo2 k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata xlumo_imp tabledb_common tabledb_backends_headers
            lumo3d_test_support GTest::gtest
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/scene_objects/include
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include ${CMAKE_SOURCE_DIR}/client/tests ${CMAKE_SOURCE_DIR}/ilumolib/source
            ${CMAKE_SOURCE_DIR}/ilumolib/tests ${CMAKE_SOURCE_DIR}/outside/xlumo/src ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata)
    add_dependencies(ksc_effplay_bench xkeel xprobe xleaf xlumo lumo3d_strings TableCache)
endif()
