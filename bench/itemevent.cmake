# One pointer-move record over a 10,000-item tree (a window, 100 full-size
# panels, 9,899 leaves on a grid), beside a plain C++ tree of the same shape
# that does the same box test per node; the ratio prints as a counter.
orvane_bench(itemevent_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/itemevent/itemevent_bench.cpp
    LIBS lumo2 OrvaneCore xkeel_headers platform_win
    INCLUDE ${CMAKE_SOURCE_DIR}/ilumolib/tests)
# Items come from the base allocator, beside the program.
add_dependencies(itemevent_bench xkeel)
