# The engine view drawing an animated page (a CSS animation) into a texture of
# the OpenGL device, headless, against the engine's own bare off-screen
# rendering of the same page (frames exported and released, nothing copied):
# frames per second of each, our per-frame copy and draw cost, and the ratio
# of frame times printed as counters.
orvane_bench(webview_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview/webview_bench.cpp
    LIBS platform_web platform_d3d9 PkgConfig::WEB_ENGINE)
add_dependencies(webview_bench platform_web_engine)
