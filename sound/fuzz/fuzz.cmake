# The wave and Ogg readers on arbitrary bytes (reader_fuzz), and the same
# readers opened from a file: directly, mapped by name and through an open
# stream (file_reader_fuzz). Seeds made by our own test helpers (a PCM wave,
# a non-PCM wave, a short Ogg Vorbis sine).
foreach(target reader file_reader)
    orvane_fuzz(sound_${target}_fuzz
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/iodef.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/src/wavefile.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/oggreader.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/src/readers.cpp
        LIBS OrvaneCore platform_dsound PkgConfig::VORBISFILE
        INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/readers)
    if(TARGET sound_${target}_fuzz AND TARGET xkeel)
        add_dependencies(sound_${target}_fuzz xkeel)
    endif()
endforeach()
