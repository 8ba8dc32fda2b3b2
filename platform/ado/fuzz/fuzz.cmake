orvane_fuzz(ado_values_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ado_values_fuzz.cpp
    LIBS platform_ado orvane_codepage
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
