# The wave and Ogg readers on arbitrary bytes; seeds made by our own test
# helpers (a PCM wave, a non-PCM wave, a short Ogg Vorbis sine).
orvane_fuzz(sound_reader_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/reader_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/iodef.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/wavefile.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/oggreader.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/readers.cpp
    LIBS OrvaneCore platform_dsound PkgConfig::VORBISFILE
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/readers)
if(TARGET sound_reader_fuzz AND TARGET xkeel)
    add_dependencies(sound_reader_fuzz xkeel)
endif()

# The same readers opened from a file: directly, mapped by name and through
# an open stream.
orvane_fuzz(sound_file_reader_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/file_reader_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/iodef.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/wavefile.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/oggreader.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/src/readers.cpp
    LIBS OrvaneCore platform_dsound PkgConfig::VORBISFILE
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/readers)
if(TARGET sound_file_reader_fuzz AND TARGET xkeel)
    add_dependencies(sound_file_reader_fuzz xkeel)
endif()
