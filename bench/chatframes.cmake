# Other players' "M0"/"M1" frame readers against glm's half unpacking in one
# run: the readers' sources are compiled in.
orvane_bench(chatframes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/chatframes/chatframes_bench.cpp
             ${CMAKE_SOURCE_DIR}/client/src/game/user/kschatframes.cpp
             LIBS d3dx_math
             INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/client/src)
