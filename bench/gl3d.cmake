# A 3D frame on the OpenGL device (headless, llvmpipe): 1,000 draws of a
# 500-triangle indexed mesh through an effect pass, a matrix committed per
# draw. For information: no peer library; frame time and draws per second.
orvane_bench(gl3d_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gl3d/gl3d_bench.cpp
    LIBS platform_d3d9 d3dx_effect d3dx_math)
