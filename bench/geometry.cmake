# D3DX math of the platform layer against glm: matrix products, point
# transforms and quaternion slerp over a million elements, side by side.
orvane_bench(geometry_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/geometry/geometry_bench.cpp LIBS qfxgeometry2)
