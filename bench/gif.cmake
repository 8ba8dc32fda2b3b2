# The renderer's GIF decoder against giflib, both decoding the same in-memory
# files to palette indices in one run: an 800 x 600 noisy 256-colour image, a
# 20-frame 128 x 128 animation and a 1024 x 1024 image of one colour; ratios
# printed as counters, with the loader's composition timed on its own.
orvane_bench(gif_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gif/gif_bench.cpp ${CMAKE_SOURCE_DIR}/render2d/tests/services.cpp
    LIBS flatrender_image flatrender_gif_fixtures OrvaneCore)
if(TARGET xkeel)
    # The decoder's allocator comes from xkeel, beside the program.
    add_dependencies(gif_bench xkeel)
endif()
