# The projectiles' homing turn and the throw preview's CTrackAim::build of
# eight strips against the same arithmetic written with glm (glm::rotate,
# glm::normalize), side by side in one run.
orvane_bench(missilery_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/missilery/missilery_bench.cpp $<TARGET_OBJECTS:Missilery_objects>
    LIBS OrvaneCore xclass xkeel_headers tbdata platform_win platform_d3d9 d3dx_math
        lumo2 lumo3d k3dcore MotionKit2 qfxgeometry2
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal
        ${CMAKE_SOURCE_DIR}/physics/include ${CMAKE_SOURCE_DIR}/client/include)
if(TARGET missilery_bench)
    add_dependencies(missilery_bench xkeel xprobe xleaf xlumo)
endif()
