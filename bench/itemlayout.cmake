# The 2D step of a frame's tree walk over a tree of items, with 5 % of the
# items laid out in percent of their container, against the same walk with
# no item laid out; the ratio prints as a counter.
orvane_bench(itemlayout_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/itemlayout/itemlayout_bench.cpp
    LIBS lumo2 OrvaneCore)
# Items are allocated through the base allocator, loaded from the program's
# folder.
add_dependencies(itemlayout_bench xkeel)
