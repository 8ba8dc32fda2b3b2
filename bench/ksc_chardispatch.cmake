# The character messages' dispatch: the compile-time id table that picks
# KscCharacter::netFun's handler against a std::unordered_map from id to
# handler, on the same stream of handled and handed-on ids.
orvane_bench(ksc_chardispatch_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_chardispatch/ksc_chardispatch_bench.cpp
    INCLUDE ${CMAKE_SOURCE_DIR}/client/src/game/user)
