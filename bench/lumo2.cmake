# One frame of the item tree (10,000 items: a window, 100 panels, 9,899
# leaves) through the frame harness, beside a plain C++ tree of the same
# shape with one virtual update per node; the ratio and the time per item
# print as counters.
orvane_bench(lumo2_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lumo2/lumo2_bench.cpp
    LIBS lumo2 OrvaneCore xkeel_headers platform_win
    INCLUDE ${CMAKE_SOURCE_DIR}/ilumolib/tests)
# Items come from the base allocator, beside the program.
add_dependencies(lumo2_bench xkeel)
