# A generated page of about 2,000 items (a style block of 20 classes, blocks
# of classed font runs, breaks, links and images; character items counted)
# read and laid out by the page items, beside litehtml parsing and laying out
# the same page as HTML through a container with the same fixed character
# cells at the same width; the ratio prints as a counter. Also one relayout
# of the built page.
find_package(litehtml CONFIG QUIET)
find_path(WEBPAGE_BENCH_LITEHTML_INCLUDE litehtml.h PATH_SUFFIXES litehtml)
if(TARGET litehtml AND WEBPAGE_BENCH_LITEHTML_INCLUDE)
    orvane_bench(webpage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/webpage/webpage_bench.cpp
        LIBS lumo2 OrvaneCore flatrender_headers litehtml
        INCLUDE ${WEBPAGE_BENCH_LITEHTML_INCLUDE})
    # Items come from the base allocator, beside the program.
    add_dependencies(webpage_bench xkeel)
else()
    message(WARNING "webpage_bench needs litehtml (liblitehtml-dev); not built")
endif()
