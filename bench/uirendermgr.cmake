# A steady UI frame through the render manager: 3,000 glyphs (200 characters
# in three fonts), 300 images and 100 fills queued and drawn on a renderer
# that only records. No peer library: time and allocations per frame are
# reported as they are.
orvane_bench(uirendermgr_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/uirendermgr/uirendermgr_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/common/counting_new.cpp
    LIBS flatrender_texmgr OrvaneCore
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xleaf/tests ${CMAKE_SOURCE_DIR}/render2d/tests)
if(TARGET xkeel)
    add_dependencies(uirendermgr_bench xkeel xleaf)
endif()
