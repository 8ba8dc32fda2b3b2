# The key-sequence matcher over 200 sequences against a plain mask matcher,
# and a full function-key update against a plain mask loop, each pair in one
# run on the same input.
if(TARGET ksc_keyinput)
    orvane_bench(keyinput_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyinput/keyinput_bench.cpp
                 LIBS ksc_keyinput platform_win
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
endif()
