# The hit rule's repeat checks: one persisted attack-tree check cycle beside
# an std::set of the key lists serialised with memcpy, and the received-hit
# registry beside an std::unordered_multimap.
if(TARGET ks_c_objects)
    orvane_bench(ksc_hitcheck_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_hitcheck/ksc_hitcheck_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_hitcheck_bench xkeel xprobe xleaf TableCache)
endif()
