# Item2D's script members called from gml on a real item, beside plain Lua
# calling a C function with the same arguments; the ratios print as counters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54_MEMBERS_BENCH REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(lumo2_members_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo2/item2d_members_bench.cpp
    LIBS lumo2 OrvaneCore xkeel_headers PkgConfig::LUA54_MEMBERS_BENCH
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
# Items come from the base allocator, beside the program.
add_dependencies(lumo2_members_bench xkeel)
