# The runtime's HTTP client against libcurl's easy interface, both fetching
# from one loopback server in the same process into files: a 64 MiB body, and
# 500 files of 4 KiB with a connection each.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTP_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
orvane_bench(http_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/http/http_bench.cpp
    LIBS lumo2 OrvaneCore PkgConfig::HTTP_BENCH_CURL
    INCLUDE ${CMAKE_SOURCE_DIR}/ilumolib/source ${CMAKE_SOURCE_DIR}/ilumolib/tests)
# The runtime finds its base allocator and file library beside the program.
foreach(dep xkeel xleaf)
    if(TARGET ${dep})
        add_dependencies(http_bench ${dep})
    endif()
endforeach()
