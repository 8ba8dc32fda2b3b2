# The effect manager's hit effect: EffectManager::CreateAttackedEff of a
# player's hit on a player with warm caches (attribute and hit-part
# instances made, each with one pending sub-effect, and deleted again),
# beside the same EffTools lookups from their caches alone, in the same run
# (the ratio is printed; aim <= 4: the rest is instance and item work).
if(TARGET ks_c_objects)
    orvane_bench(ksc_effmgr_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_effmgr/ksc_effmgr_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore kitlib inireader OrvaneCore Toolset platform_win platform_crypto
            qfxgeometry2 d3dx_math orvane_codepage xclass xkeel_headers xlumo_headers tbdata tabledb_common
            tabledb_backends_headers
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util
            ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_effmgr_bench xkeel xprobe xleaf TableCache)
endif()
