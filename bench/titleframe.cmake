# A frame of the sample game's title page: the runtime drawing it (the
# launcher on the built game, headless, the OpenGL device on llvmpipe)
# against the same frame's draws, recorded as the device hands them to
# OpenGL, replayed through plain OpenGL on a context of its own. The two
# images must match before timing; the ratio is printed per repetition.
if(TARGET gamerun)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TITLEFRAME_GL REQUIRED IMPORTED_TARGET opengl egl)
    orvane_bench(titleframe_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/titleframe/titleframe_bench.cpp
        LIBS gatehouse_lib platform_d3d9 PkgConfig::TITLEFRAME_GL
        INCLUDE ${CMAKE_CURRENT_LIST_DIR}/common ${CMAKE_SOURCE_DIR}/game/driver)
    # The device's glDrawArrays resolves to this program's, which records.
    set_target_properties(titleframe_bench PROPERTIES ENABLE_EXPORTS ON)
    target_compile_definitions(titleframe_bench PRIVATE TITLEFRAME_GAME_DIR="${CMAKE_BINARY_DIR}/game")
    # What the launcher loads at run time, never linked.
    add_dependencies(titleframe_bench game_content gatehouse lumo2 flatrender xkeel xprobe xleaf xlumo Lumo2Ctrl
        lumo2ex ks_c testgameserver)
endif()
