# Item's own members from gml on a real item (a method call and a property
# read), beside plain Lua calling a C function; the ratios print as counters.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA54_ITEM_MEMBERS_BENCH REQUIRED IMPORTED_TARGET lua5.4)
orvane_bench(lumo2_item_members_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo2/item_members_bench.cpp
    LIBS lumo2 OrvaneCore xkeel_headers PkgConfig::LUA54_ITEM_MEMBERS_BENCH
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
# Items come from the base allocator, beside the program.
add_dependencies(lumo2_item_members_bench xkeel)
