# D3DX texture loading of a 1024 x 1024 JPEG and PNG into an A8R8G8B8
# texture on the null device, against libjpeg-turbo and libpng decoding the
# same files to BGRA in one run: the decode and the texture creation timed
# apart, ratios printed as counters.
orvane_bench(d3dxtex_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3dxtex/d3dxtex_bench.cpp
    LIBS d3dx_tex PkgConfig::D3DX_PNG PkgConfig::D3DX_JPEG
    INCLUDE ${CMAKE_SOURCE_DIR}/platform/d3dx/src/tex ${CMAKE_SOURCE_DIR}/platform/d3dx/tests/tex)
