# The player's character's server messages: a recorded stream of 100,000
# messages over its 82 names through ksSelf::netFun beside a plain switch
# over the same ids calling empty handlers, in one run.
if(TARGET ks_c_objects)
    orvane_bench(ksc_selfdispatch_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_selfdispatch/ksc_selfdispatch_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore kitlib OrvaneCore Toolset platform_win platform_crypto qfxgeometry2
            orvane_codepage xclass xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/client/include
            ${CMAKE_SOURCE_DIR}/client/src/game/user ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_selfdispatch_bench xkeel xprobe xleaf TableCache)
endif()
