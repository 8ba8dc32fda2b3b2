# Painting a 10,000-item tree (groups of boxes with backgrounds, some fonts
# and borders) into a drawing object that counts the engine calls, and into
# the do-nothing object in the same run: time per frame, engine calls per
# item, and the counting object's share of the time.
orvane_bench(itempaint_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/itempaint/itempaint_bench.cpp
    LIBS lumo2 OrvaneCore flatrender_headers)
# The runtime finds its base allocator and file library beside the program.
foreach(dep xkeel xleaf)
    if(TARGET ${dep})
        add_dependencies(itempaint_bench ${dep})
    endif()
endforeach()
