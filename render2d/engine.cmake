# The drawing engine behind ixgraphics: drawing state, fonts and text, the
# image-name registry, images, lines and fills, and the driver binding.
# Compiled into the renderer; tests, the demo and the benchmark link it too.
orvane_library(flatrender_engine STATIC
    SOURCES src/engine/flatrender_ok.cpp src/engine/flatrender_text.cpp src/engine/flatrender_image.cpp
            src/engine/flatrender_driver.cpp src/engine/imagenames.cpp
    LIBS OrvaneCore orvane_codepage xleaf_headers xprobe_headers
    PUBLIC_LIBS flatrender_texmgr
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_include_directories(flatrender_engine PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/engine)
target_link_libraries(flatrender PRIVATE flatrender_engine)

orvane_test(flatrender_engine_tests
    SOURCES tests/engine/state_test.cpp tests/engine/text_test.cpp tests/engine/image_test.cpp
            tests/engine/driver_test.cpp tests/atlas_services.cpp
    LIBS flatrender_engine OrvaneCore platform_win platform_d3d9
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/tests ${CMAKE_CURRENT_SOURCE_DIR}/tests
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine ${CMAKE_CURRENT_SOURCE_DIR}/src)
if(TARGET flatrender_engine_tests)
    add_dependencies(flatrender_engine_tests xkeel xleaf xprobe)
endif()
