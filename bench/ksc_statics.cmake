# The scene statics' plane geometry (IsInRotatedRect, GetPosDistance) over
# 100,000 points beside glm doing the same tests, and WorldToScreenPos of
# 10,000 points through the display map's camera on the OpenGL 3D device (headless EGL)
# beside glm::project with the same matrices; the ratios printed.
if(TARGET ks_c_objects)
    orvane_bench(ksc_statics_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_statics/ksc_statics_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore OrvaneCore Toolset platform_win platform_crypto qfxgeometry2
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata kitlib inireader flatrender_headers
            ixgraphicsrecord camanim
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util
            ${CMAKE_SOURCE_DIR}/scene_objects/include ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_statics_bench xkeel xprobe xleaf xlumo TableCache lumo3d_strings)
endif()
