# The atlas pages: the cell allocator, the glyph cache over the GDI font
# subset of platform_win, and the atlas that places and copies images and
# glyphs. Compiled into the renderer.
orvane_library(flatrender_atlas STATIC
    SOURCES src/atlas/xtexmerge.cpp src/atlas/fontbuffer2d.cpp src/atlas/uniteimage2d.cpp
    LIBS OrvaneCore orvane_codepage
    PUBLIC_LIBS flatrender_image platform_win xprobe_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/atlas)
target_include_directories(flatrender_atlas PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/atlas)
target_link_libraries(flatrender PRIVATE flatrender_atlas)

orvane_test(flatrender_atlas_tests
    SOURCES tests/xtexmerge_test.cpp tests/fontbuffer_test.cpp tests/atlas_test.cpp tests/atlas_services.cpp
    LIBS flatrender_atlas OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/tests)
if(TARGET flatrender_atlas_tests)
    # The allocator, the file library and the trace service come from beside
    # the program.
    add_dependencies(flatrender_atlas_tests xkeel xleaf xprobe)
endif()
