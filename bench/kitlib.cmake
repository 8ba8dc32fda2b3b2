# The common library against its peers, side by side in one run: task-thread
# slices against bare Boost.Context fibers (one level and three nested), and
# Excel's table load against libcsv reading the same bytes and splitting
# cells at ';'.
find_package(Boost 1.74 REQUIRED COMPONENTS context)
find_library(KITLIB_BENCH_CSV csv REQUIRED)
orvane_bench(kitlib_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kitlib/kitlib_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/kitlib/kitlib_services.cpp
    LIBS kitlib lumo2 OrvaneCore xclass xkeel_headers Boost::context ${KITLIB_BENCH_CSV})
if(TARGET kitlib_bench)
    add_dependencies(kitlib_bench xkeel xprobe xleaf)
endif()
