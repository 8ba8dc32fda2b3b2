# The texture manager and the UI render manager: where images and glyphs are
# drawn from, and a frame's commands batched into quads. Compiled into the
# renderer.
orvane_library(flatrender_texmgr STATIC
    SOURCES src/texmgr/TextureMgr.cpp src/texmgr/UIRenderMgr2d.cpp
    LIBS OrvaneCore
    PUBLIC_LIBS flatrender_atlas flatrender_quad flatrender_uir
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/texmgr)
target_include_directories(flatrender_texmgr PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/texmgr)
target_link_libraries(flatrender PRIVATE flatrender_texmgr)

orvane_test(flatrender_texmgr_tests
    SOURCES tests/texmgr_test.cpp tests/atlas_services.cpp
    LIBS flatrender_texmgr OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)
if(TARGET flatrender_texmgr_tests)
    add_dependencies(flatrender_texmgr_tests xkeel xleaf xprobe)
endif()

orvane_test(flatrender_uirendermgr_tests
    SOURCES tests/uirendermgr_test.cpp tests/atlas_services.cpp
    LIBS flatrender_engine flatrender_texmgr OrvaneCore platform_win
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/engine)
if(TARGET flatrender_uirendermgr_tests)
    add_dependencies(flatrender_uirendermgr_tests xkeel xleaf xprobe)
endif()
