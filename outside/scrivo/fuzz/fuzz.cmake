# Random text into the gml compiler and the page scanner: no crash, no hang,
# and every text that compiles gives Lua that Lua accepts.
orvane_fuzz(scrivo_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/scrivo_fuzz.cpp
    LIBS scrivo_front PkgConfig::LUA54
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
