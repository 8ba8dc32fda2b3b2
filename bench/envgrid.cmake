# The NPC AI's environment collision grid (GetEnvInfo) on a generated
# 512 x 64 x 512-cell map: cell and point queries against OpenVDB's BoolGrid
# accessor on the same cells, and the cell line walk against the same
# fixed-point walk over a plain bit array, side by side in one run. OpenVDB
# (libopenvdb-dev) is the bench's peer only.
find_library(OPENVDB_LIBRARY openvdb)
find_path(OPENVDB_INCLUDE openvdb/openvdb.h)
find_library(TBB_LIBRARY tbb)
if(TARGET NpcMind_core AND OPENVDB_LIBRARY AND OPENVDB_INCLUDE AND TBB_LIBRARY)
    orvane_bench(envgrid_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/envgrid/envgrid_bench.cpp
                 LIBS NpcMind_core OrvaneCore kitlib lumo2 ${OPENVDB_LIBRARY} ${TBB_LIBRARY}
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${OPENVDB_INCLUDE})
    add_dependencies(envgrid_bench xkeel xprobe xleaf)
elseif(TARGET NpcMind_core)
    message(STATUS "OpenVDB not found (libopenvdb-dev): envgrid_bench is not built")
endif()
