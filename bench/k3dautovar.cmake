# The engine's automatic variables and effect manager on the null device:
# a technique start that fills 20 bound variables (the light structures and
# a 60-bone palette among them), those variables' evaluation alone, and an
# effect manager request that finds its variant. No peer library does this
# work: the time per call is reported.
orvane_bench(k3dautovar_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/k3dautovar/autovar_bench.cpp
    LIBS k3dcore platform_d3d9
    INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/k3dcore/tests)
if(TARGET xkeel)
    add_dependencies(k3dautovar_bench xkeel xprobe)
endif()
