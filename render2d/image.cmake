# Image records, the GIF decoder, the TGA, JPEG and GIF loaders and the image
# table, compiled into the renderer. Tests and the benchmark compare the GIF
# decoder with giflib; the renderer never links it.
orvane_library(flatrender_image STATIC
    SOURCES src/image/imagesect.cpp src/image/staticfun.cpp src/image/gif.cpp src/image/memfile.cpp src/image/loadimage.cpp
            src/image/loadfile.cpp src/image/image2d.cpp
    LIBS OrvaneCore
    PUBLIC_LIBS flatrender_jpeg flatrender_headers xkeel_headers xleaf_headers
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/image)
target_include_directories(flatrender_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src/image)
target_link_libraries(flatrender PRIVATE flatrender_image)
target_sources(flatrender PRIVATE src/image/image2d_library.cpp)

# GIF fixtures: our own LZW writer for hand-made streams, giflib's encoder
# for the comparison.
if(NOT ORVANE_FUZZ)
    find_package(GIF REQUIRED)
    orvane_library(flatrender_gif_fixtures STATIC
        SOURCES tests/gif_fixtures.cpp
        PUBLIC_LIBS GIF::GIF)
    target_include_directories(flatrender_gif_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endif()

orvane_test(flatrender_image_tests
    SOURCES tests/image_test.cpp tests/gif_test.cpp tests/image_services.cpp
    LIBS flatrender_image flatrender_gif_fixtures flatrender_jpeg_fixtures OrvaneCore
    INCLUDE ${CMAKE_SOURCE_DIR}/outside/xleaf/tests)
if(TARGET flatrender_image_tests)
    # The allocator and the file library come from beside the program.
    add_dependencies(flatrender_image_tests xkeel xleaf xprobe)
endif()

# Any bytes through the TGA loader, and through the GIF decoder with the
# loader's composition.
orvane_fuzz(flatrender_tga_fuzz
    SOURCES fuzz/tga_fuzz.cpp tests/services.cpp
    LIBS flatrender_image OrvaneCore
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/tga)
orvane_fuzz(flatrender_gif_fuzz
    SOURCES fuzz/gif_fuzz.cpp tests/services.cpp
    LIBS flatrender_image OrvaneCore
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/gif)
foreach(t flatrender_tga_fuzz flatrender_gif_fuzz)
    if(TARGET ${t} AND TARGET xkeel)
        add_dependencies(${t} xkeel)
    endif()
endforeach()
