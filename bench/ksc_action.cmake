# The character models' camera targets: the binding point's Update for 1,000
# bound models (the fix point and focus direction through the model's world
# matrix, two path simulations, the shot kick's recovery) beside the same
# work written with glm in plain C++, in the same iterations.
if(TARGET ks_c_objects)
    orvane_bench(ksc_action_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_action/ksc_action_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 d3dx_math
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/scene_objects/include ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_action_bench xkeel xprobe xleaf xlumo lumo3d_strings)
endif()
