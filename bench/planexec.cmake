# The NPC plan executor: a plan of ten instant steps started and run for
# one slice on 1,000 executors, and on 1,000 brains through their own
# StartPlan and StepPlan, against a plain switch over the same steps
# applying the same settings to the same records, side by side in one run.
if(TARGET NpcMind_core)
    orvane_bench(planexec_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/planexec/planexec_bench.cpp
                 LIBS NpcMind_core ksc_ai OrvaneCore kitlib lumo2 tbdata xkeel_headers MindCore MotionKit2
                 INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    add_dependencies(planexec_bench xkeel xprobe xleaf)
endif()
