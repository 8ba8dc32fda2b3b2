# The baseline JPEG decoder, compiled into the renderer. Its tests, fuzz
# target and benchmark compare with libjpeg-turbo; the renderer never links it.
orvane_library(flatrender_jpeg STATIC
    SOURCES src/image/jpegimg.cpp src/image/jpegimg_simd.cpp
    LIBS xkeel_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/image)
target_include_directories(flatrender_jpeg PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/image)
target_link_libraries(flatrender PRIVATE flatrender_jpeg)

# Fixtures are encoded at test time with libjpeg's compressor.
if(NOT ORVANE_FUZZ)
    find_package(JPEG REQUIRED)
    orvane_library(flatrender_jpeg_fixtures STATIC
        SOURCES tests/jpeg_fixtures.cpp
        PUBLIC_LIBS JPEG::JPEG)
    target_include_directories(flatrender_jpeg_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()

orvane_test(flatrender_jpeg_tests
    SOURCES tests/jpeg_test.cpp tests/services.cpp
    LIBS flatrender_jpeg flatrender_jpeg_fixtures OrvaneCore)
if(TARGET flatrender_jpeg_tests)
    # The allocator comes from xkeel beside the program.
    add_dependencies(flatrender_jpeg_tests xkeel)
endif()

# Any bytes through LoadJPEG.
orvane_fuzz(flatrender_jpeg_fuzz
    SOURCES fuzz/jpeg_fuzz.cpp tests/services.cpp
    LIBS flatrender_jpeg OrvaneCore
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/jpeg)
if(TARGET flatrender_jpeg_fuzz AND TARGET xkeel)
    add_dependencies(flatrender_jpeg_fuzz xkeel)
endif()
