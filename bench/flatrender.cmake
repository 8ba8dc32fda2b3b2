# A page-like frame through ixgraphics: 3,000 characters in three fonts, 300
# images, 100 lines and fills, a few clips and transforms, on a renderer that
# only records; the same frame on the OpenGL device (headless, llvmpipe) for
# information. No peer library: times per frame are reported as they are.
orvane_bench(flatrender_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/flatrender/flatrender_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/common/counting_new.cpp
    LIBS flatrender_engine OrvaneCore platform_win platform_d3d9
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/render2d/src)
if(TARGET xkeel)
    add_dependencies(flatrender_bench xkeel xleaf xprobe)
endif()
