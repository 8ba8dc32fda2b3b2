# The weapon effects' CreateParticleFromInfo for a weapon with five positions
# of seven composed effects each, beside the same 35 ComposeEff::Init calls
# made directly, in the same iterations (the ratio is printed; aim <= 1.3);
# and those 35 trace lines alone against printf of the same lines.
# The program uses the game's trace service (the xprobe library beside it)
# with the trace routed to a buffered file as the launcher does, not the test
# programs' service that keeps every line.
if(TARGET ks_c_objects AND TARGET ksc_weff_fixtures)
    orvane_bench(ksc_weffect_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_weffect/ksc_weffect_bench.cpp
        LIBS ks_c_objects lumo3d lumo2 k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata xlumo_imp tabledb_common tabledb_backends_headers
            lumo3d_test_support GTest::gtest
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/include
            ${CMAKE_SOURCE_DIR}/scene_objects/include ${CMAKE_SOURCE_DIR}/outside/xprobe/include
            ${CMAKE_SOURCE_DIR}/client/tests ${CMAKE_SOURCE_DIR}/client/tests/effect ${CMAKE_SOURCE_DIR}/ilumolib/source
            ${CMAKE_SOURCE_DIR}/ilumolib/tests ${CMAKE_SOURCE_DIR}/outside/xlumo/src ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata)
    add_dependencies(ksc_weffect_bench xkeel xprobe xleaf xlumo lumo3d_strings TableCache DocStore ksc_weff_fixtures)
    target_compile_definitions(ksc_weffect_bench PRIVATE
        KSC_EFFECT_FIXTURES="${CMAKE_BINARY_DIR}/client/fixtures/weff/")
endif()
