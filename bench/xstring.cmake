# XString against std::string on the same copy, append, find and format work.
orvane_bench(xstring_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xstring/xstring_bench.cpp LIBS OrvaneCore)
# The string pool finds its base allocator in xkeel, loaded from bin/.
add_dependencies(xstring_bench xkeel)
