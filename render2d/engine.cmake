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
