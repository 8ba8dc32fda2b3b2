# The NPC AI's region lookup (AIMap::RegionIdAt over mixed rectangles and
# circles) against the same containment tests in a flat loop without
# virtual calls, side by side in one run.
if(TARGET ksc_ai)
    orvane_bench(aimap_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/aimap/aimap_bench.cpp
                 LIBS ksc_ai kitlib lumo2 OrvaneCore qfxgeometry2 d3dx_math
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common)
    add_dependencies(aimap_bench xkeel xprobe xleaf)
endif()
