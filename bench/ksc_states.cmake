# The state classes' script lists: the splitting and interning a state does
# for every script list it runs, beside a plain std::string_view splitter
# with an std::unordered_map of the names.
if(TARGET ks_c_objects)
    orvane_bench(ksc_states_bench
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_states/ksc_states_bench.cpp
        LIBS ks_c_objects lumo2 OrvaneCore Toolset platform_win platform_crypto qfxgeometry2 orvane_codepage xclass
            xkeel_headers xlumo_headers tbdata
        INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util ${CMAKE_CURRENT_LIST_DIR}/common
            ${CMAKE_SOURCE_DIR}/outside/xprobe/include)
    # The allocator and the trace service come from beside the program.
    add_dependencies(ksc_states_bench xkeel xprobe xleaf)
endif()
