# The transport's blocks over loopback, beside the same blocks sent without
# it: tcp:// against plain non-blocking TCP sockets with a length word per
# block, udp:// against ENet used directly. The ratios are printed at the end.
if(TARGET xlumo_imp)
    orvane_bench(xlumo_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xlumo/xlumo_bench.cpp
        LIBS xlumo_imp xlumo_headers xkeel_headers OrvaneCore
        INCLUDE ${CMAKE_SOURCE_DIR}/outside/xlumo/src)
endif()
