# Texture files (DDS, TGA, BMP, PNG through libpng, JPEG through
# libjpeg-turbo) and the names and descriptions of the status codes, over
# any device of the Direct3D 9 layer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(D3DX_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(D3DX_JPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)
file(GLOB d3dx_tex_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/tex/*.cpp)
orvane_library(d3dx_tex STATIC SOURCES ${d3dx_tex_sources}
    LIBS PkgConfig::D3DX_PNG PkgConfig::D3DX_JPEG orvane_codepage
    PUBLIC_LIBS platform_d3d9)
set_target_properties(d3dx_tex PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(d3dx_tex PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/tex)

file(GLOB d3dx_tex_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tex/*.cpp)
if(d3dx_tex_tests)
    orvane_test(d3dx_tex_tests SOURCES ${d3dx_tex_tests}
        LIBS d3dx_tex PkgConfig::D3DX_PNG PkgConfig::D3DX_JPEG
        INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/tex ${CMAKE_CURRENT_SOURCE_DIR}/tests/tex)
endif()

# One fuzz target per reader: any bytes through the image information and
# the creation of a texture on the null device.
foreach(pair dds:ReadDds tga:ReadTga bmp:ReadBmp png:ReadPng jpeg:ReadJpeg)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 reader)
    list(GET pair 1 function)
    orvane_fuzz(d3dx_${reader}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/tex_fuzz.cpp
        LIBS d3dx_tex PkgConfig::D3DX_PNG PkgConfig::D3DX_JPEG
        INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src/tex ${CMAKE_CURRENT_SOURCE_DIR}/tests/tex
        CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/tex_corpus/${reader})
    if(TARGET d3dx_${reader}_fuzz)
        target_compile_definitions(d3dx_${reader}_fuzz PRIVATE TEX_FUZZ_READER=${function})
    endif()
endforeach()

# The same files drawn on the OpenGL device. Its test helper comes with the
# Direct3D 9 layer, which is added after this folder: registered once the
# whole tree is read.
function(d3dx_tex_gl_test)
    if(COMMAND orvane_gl_test AND TARGET d3d9_frameshot)
        orvane_gl_test(d3dx_tex_gl_tests SOURCES ${CMAKE_SOURCE_DIR}/platform/d3dx/tests/texgl/texgl_test.cpp
            LIBS d3dx_tex PkgConfig::D3DX_PNG PkgConfig::D3DX_JPEG
            INCLUDE ${CMAKE_SOURCE_DIR}/platform/d3dx/src/tex ${CMAKE_SOURCE_DIR}/platform/d3dx/tests/tex)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL d3dx_tex_gl_test)
