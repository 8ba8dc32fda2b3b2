# render2d_demo: a page-like frame drawn through ixgraphics on the OpenGL
# device, written as PNG and shown on a desktop. Its frame is shared with
# the OpenGL test that probes the pixels.
if(NOT ORVANE_FUZZ)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(RENDER2D_PNG REQUIRED IMPORTED_TARGET libpng)
    orvane_library(render2d_demoframe STATIC
        SOURCES demo/demoframe.cpp
        LIBS OrvaneCore PkgConfig::RENDER2D_PNG
        PUBLIC_LIBS flatrender_headers)
    target_include_directories(render2d_demoframe PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/demo)

    add_executable(render2d_demo demo/main.cpp)
    target_link_libraries(render2d_demo PRIVATE orvane_options render2d_demoframe flatrender_engine OrvaneCore
        platform_win platform_d3d9)
    target_include_directories(render2d_demo PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    add_dependencies(render2d_demo xkeel xleaf xprobe)
    # The program end to end, headless: it binds, draws and writes its PNG.
    add_test(NAME render2d_demo.writes_its_frame
        COMMAND render2d_demo ${CMAKE_BINARY_DIR}/frames/render2d_demo.png
        WORKING_DIRECTORY ${ORVANE_BIN_DIR})
    set_tests_properties(render2d_demo.writes_its_frame PROPERTIES TIMEOUT 300 LABELS gl
        ENVIRONMENT "${ORVANE_GL_TEST_ENV};ORVANE_WINDOW=headless")
endif()

orvane_gl_test(flatrender_demo_gl_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/gl/demo_gl_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/atlas_services.cpp
    LIBS flatrender_engine render2d_demoframe OrvaneCore platform_win
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src)
if(TARGET flatrender_demo_gl_tests)
    add_dependencies(flatrender_demo_gl_tests xkeel xleaf xprobe)
endif()
