# The track camera's line track (GetPos and Advance along a 64-point curve)
# against the same segment search with glm's Hermite spline.
orvane_bench(ksc_trackcam_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_trackcam/trackcam_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/ksc_trackcam/services.cpp
    LIBS camanim lumo2 OrvaneCore d3dx_math xclass xprobe_headers xkeel_headers
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
if(TARGET ksc_trackcam_bench)
    add_dependencies(ksc_trackcam_bench xkeel xprobe xleaf)
endif()
