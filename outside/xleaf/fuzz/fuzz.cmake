# The package directory reader on arbitrary bytes.
orvane_fuzz(xleaf_lpk3_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/lpk3_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lpk3.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lpk3format.cpp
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

# Package entries read from a file that changes under the reader, each read
# handed to the protected-file decoder as the library does.
orvane_fuzz(xleaf_entry_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/entry_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lpk3.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/lpk3format.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/xleafname.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/xleafbytes.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/protect/xleafdes.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/protect/xleafprotect.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/protect/xleafdecode.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_services.cpp
    LIBS OrvaneCore xleaf_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/entries)
if(TARGET xleaf_entry_fuzz AND TARGET xkeel)
    add_dependencies(xleaf_entry_fuzz xkeel)
endif()
