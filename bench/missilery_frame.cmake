# One frame of a thousand flying projectiles (their per-frame update: fuse
# and lifetime on the clock) and twenty running emitters (the manager's
# update) against plain loops over the same fields, side by side in one run.
orvane_bench(missilery_frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/missilery/flying_frame_bench.cpp
             $<TARGET_OBJECTS:Missilery_objects>
             LIBS lumo2 lumo3d k3dcore MotionKit2 qfxgeometry2 OrvaneCore xclass xkeel_headers tbdata
                 platform_win platform_d3d9 d3dx_math scrivo
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal
                 ${CMAKE_SOURCE_DIR}/physics/include ${CMAKE_SOURCE_DIR}/client/include)
add_dependencies(missilery_frame_bench xkeel xprobe xleaf TableCache)
