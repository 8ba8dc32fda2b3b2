# Random text into the gml compiler and the page scanner: no crash, no hang,
# and every text that compiles gives Lua that Lua accepts. Inputs reach 64
# KiB, long enough for chains past the compiler's limits.
orvane_fuzz(scrivo_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/scrivo_fuzz.cpp
    LIBS scrivo_front PkgConfig::LUA54
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus
    MAX_LEN 65536)

# The page reader on arbitrary text over a small registered class tree; a
# Lua hook stops any script before its first instruction. The engine's
# sources are compiled in, as its inside is not exported.
orvane_fuzz(page_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/page_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/scriptobject.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/values.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/scrivoobject.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/binding.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/engine.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/pagebuild.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/members.cpp
    LIBS scrivo_front PkgConfig::LUA54 OrvaneCore Threads::Threads
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus_page
    MAX_LEN 65536)
if(TARGET page_fuzz AND TARGET xkeel)
    add_dependencies(page_fuzz xkeel)
endif()
