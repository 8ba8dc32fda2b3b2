# A gml call of a native member against a plain Lua call of a C function and
# a direct C++ virtual call, in the same run; the ratios print as counters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54_BENCH REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(scrivo_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/scrivo/scrivo_bench.cpp
    LIBS scrivo OrvaneCore PkgConfig::LUA54_BENCH
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
# Strings come from the core's pool over the base allocator.
add_dependencies(scrivo_bench xkeel)
