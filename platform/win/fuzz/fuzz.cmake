orvane_fuzz(profile_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/profile_fuzz.cpp
    LIBS platform_win
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
orvane_fuzz(anicursor_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/anicursor_fuzz.cpp
    LIBS platform_win
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/anicorpus)
