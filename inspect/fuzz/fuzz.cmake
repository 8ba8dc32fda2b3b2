# The timeline and the ring under arbitrary scripts of operations, against
# plain models of both.
orvane_fuzz(InspectKit_timeline_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/timeline_fuzz.cpp
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/timeline)
