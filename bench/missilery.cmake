# The projectiles' homing step and throw preview against the same arithmetic
# written with glm (glm::rotate, glm::normalize), side by side in one run.
orvane_bench(missilery_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/missilery/missilery_bench.cpp
        ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal/msturn.cpp ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal/mscommon.cpp
        ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal/msarc.cpp
    LIBS d3dx_math
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/plugins/Missilery/internal)
