orvane_fuzz(codepage_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/codepage_fuzz.cpp
    LIBS orvane_codepage
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
