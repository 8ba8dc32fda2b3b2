# The launcher's download path (task worker, platform/net, file writes)
# against a plain libcurl transfer to a file, both fetching a 64 MiB body
# from one loopback server in the same process.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DOWNLOAD_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
orvane_bench(download_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/download/download_bench.cpp
    LIBS gatehouse_lib PkgConfig::DOWNLOAD_BENCH_CURL
    INCLUDE ${CMAKE_SOURCE_DIR}/launcher/tests)
