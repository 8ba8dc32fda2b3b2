# The effect library's cached table lookups and value tracks, each beside its
# peer in the same run: EffTools::FindSubEffMain and EffTools::FindEffDef
# answered from their caches against a prepared SQLite SELECT by key over the
# same rows (aim: ratio <= 0.1), and ShaderControl::GetValue over 1,000
# running tracks against a plain loop doing the same interpolation (aim:
# ratio <= 1.5). The ratios are printed.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_efftables_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_efftables/ksc_efftables_bench.cpp
        LIBS ks_c_objects lumo2 lumo3d k3dcore kitlib inireader OrvaneCore Toolset platform_win platform_crypto
            qfxgeometry2 d3dx_math orvane_codepage xclass xkeel_headers xlumo_headers tbdata tabledb_common
            tabledb_backends_headers SQLite::SQLite3
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_efftables_bench xkeel xprobe xleaf TableCache)
endif()
