# The item package's pack hash code (IPack::GetPackHascord) over 10,000
# PlayerItems rows against SQLite computing the same selection and folding
# the same fields.
find_package(SQLite3 REQUIRED)
if(TARGET ks_c_objects)
    orvane_bench(ksc_packscript_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_packscript/ksc_packscript_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata tabledb_common tabledb_backends_headers SQLite::SQLite3
            camanim
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_SOURCE_DIR}/xclass/tests/tbdata
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(ksc_packscript_bench xkeel xprobe xleaf TableCache)
endif()
