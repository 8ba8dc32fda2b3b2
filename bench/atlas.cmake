# The atlas cell allocator filling a 128 x 128 grid with a fixed mix of block
# sizes, and the glyph cache's first rendering of a glyph against a cached
# lookup. No peer library: the numbers are reported as they are.
orvane_bench(atlas_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/atlas/atlas_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/atlas_services.cpp
    LIBS flatrender_atlas OrvaneCore)
if(TARGET xkeel)
    # The glyph cache's allocator comes from xkeel, beside the program.
    add_dependencies(atlas_bench xkeel xprobe xleaf)
endif()
