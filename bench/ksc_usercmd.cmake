# The user commands' move records against glm's half packing in one run:
# 100,000 records written and read by CUcMove (the commands' sources
# compiled in) beside plain C++ over the same positions.
orvane_bench(ksc_usercmd_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_usercmd/usercmd_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/game/user/cmd/usercmd.cpp
             LIBS lumo2 d3dx_math OrvaneCore xclass xkeel_headers
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src
                 ${CMAKE_SOURCE_DIR}/physics/include ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
if(TARGET ksc_usercmd_bench)
    add_dependencies(ksc_usercmd_bench xkeel xprobe)
endif()
