# The engine's text renderer on the null device: 10,000 cached screen
# glyphs a frame, as lines of text and as labelled characters. No peer
# library does this work: the time per glyph is reported.
orvane_bench(k3dtext_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dtext/fontrender_bench.cpp
    LIBS k3dcore platform_d3d9
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET xkeel)
    add_dependencies(k3dtext_bench xkeel xprobe)
endif()
