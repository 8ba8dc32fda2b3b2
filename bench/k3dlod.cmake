# The LOD machine's progressive reduction against meshoptimizer's
# meshopt_simplify on the same 20,000-triangle grid; the ratio is printed.
# meshoptimizer is the bench's peer only.
find_library(MESHOPT_LIBRARY meshoptimizer)
find_path(MESHOPT_INCLUDE meshoptimizer.h)
if(MESHOPT_LIBRARY AND MESHOPT_INCLUDE)
    orvane_bench(k3dlod_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dlod/lod_bench.cpp
        LIBS k3dcore ${MESHOPT_LIBRARY}
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${MESHOPT_INCLUDE})
    if(TARGET xkeel)
        add_dependencies(k3dlod_bench xkeel xprobe)
    endif()
else()
    message(STATUS "meshoptimizer not found (libmeshoptimizer-dev): k3dlod_bench is not built")
endif()
