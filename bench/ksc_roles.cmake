# The role game plugs and the damage rule: GamePlugSet::CallById on a
# cached native plug beside plain Lua calling a C function that does the
# same work (the ratio prints as a counter), and one whole
# Script_Account_Def_Damage on gml roles with recording plugs, per call.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54_ROLES_BENCH REQUIRED IMPORTED_TARGET lua5.4)
if(TARGET ks_c_objects)
    orvane_bench(ksc_roles_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_roles/ksc_roles_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata PkgConfig::LUA54_ROLES_BENCH
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator and the trace service come from beside the program.
    add_dependencies(ksc_roles_bench xkeel xprobe xleaf)
endif()
