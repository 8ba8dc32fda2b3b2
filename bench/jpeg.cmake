# The renderer's JPEG decoder against libjpeg-turbo, both decoding the same
# in-memory files to RGB565 in one run: a 1024 x 768 photo at 4:2:0, at 4:4:4
# and in grey, and a batch of 64 small UI images; ratios printed as counters.
orvane_bench(jpeg_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg/jpeg_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS flatrender_jpeg flatrender_jpeg_fixtures OrvaneCore)
if(TARGET xkeel)
    # The decoder's allocator comes from xkeel, beside the program.
    add_dependencies(jpeg_bench xkeel)
endif()
