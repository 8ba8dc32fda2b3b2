# Picking tests of qfxgeometry2 against glm: a million ray-triangle and
# ray-box tests each, side by side in one run.
orvane_bench(geometry_hit_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry_hit/geometry_hit_bench.cpp
             LIBS qfxgeometry2)
