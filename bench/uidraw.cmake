# UI frames drawn for real: the built-in render driver on the OpenGL device
# (headless, llvmpipe), 2,000 quads in 10 batches a frame. For information;
# there is no peer to compare with.
orvane_bench(uidraw_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/uidraw/uidraw_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS flatrender_quad flatrender_uir OrvaneCore platform_win)
if(TARGET xkeel)
    add_dependencies(uidraw_bench xkeel xprobe xleaf)
endif()
