# The package directory reader on arbitrary bytes.
orvane_fuzz(xleaf_lpk3_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/lpk3_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lpk3.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/xleafname.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/xleafbytes.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_services.cpp
    LIBS OrvaneCore xleaf_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/lpk3)

# The protected-file decoder on arbitrary bytes and keys.
orvane_fuzz(xleaf_protect_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/protect_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/protect/xleafdes.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/protect/xleafprotect.cpp
    LIBS xleaf_headers
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/protect)
if(TARGET xleaf_lpk3_fuzz AND TARGET xkeel)
    add_dependencies(xleaf_lpk3_fuzz xkeel)
endif()
