# The state machine's "M0" sync record against glm's half packing in one
# run: the record builder's sources are compiled in.
orvane_bench(fsmnet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsmnet/fsmnet_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/gamelib/fsm/ksfsmmsgs.cpp
             LIBS d3dx_math
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src)
