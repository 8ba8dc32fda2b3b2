# Named calls over an XIo pair on 127.0.0.1 (batching on, a native target
# answering each call with one call back), beside a plain TCP client and
# echo server moving the same frames with the same window in the same one
# thread as both XIo ends; also
# the XIo figure with a script handler as the target. Ratios print as counters.
if(TARGET xlumo_imp)
    orvane_bench(xio_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xio/xio_bench.cpp
        LIBS lumo2 OrvaneCore xkeel_headers xlumo_imp xlumo_headers platform_win
        INCLUDE ${CMAKE_SOURCE_DIR}/outside/xlumo/src)
    # Items come from the base allocator, beside the program.
    add_dependencies(xio_bench xkeel)
endif()
