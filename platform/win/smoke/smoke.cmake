# The desktop back-end's smoke test: real SDL windows on an X display, input
# made with the XTest extension, window shapes read back through the Shape
# extension. Labelled xvfb: ./test.sh runs these through tools/with-xvfb.sh on
# a display of their own, one at a time (they share the pointer and the
# focus); the other test runs leave them out.
if(NOT ORVANE_FUZZ)
    pkg_check_modules(WIN_XTEST REQUIRED IMPORTED_TARGET x11 xtst xext)
    add_executable(platform_win_smoke ${CMAKE_CURRENT_LIST_DIR}/desktop_smoke_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_ime_tests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/desktop_shape_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_cursor_tests.cpp)
    target_link_libraries(platform_win_smoke PRIVATE orvane_options platform_win PkgConfig::WIN_SDL2
        PkgConfig::WIN_XTEST GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(platform_win_smoke PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests)
    gtest_discover_tests(platform_win_smoke DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${ORVANE_BIN_DIR}
        PROPERTIES LABELS xvfb TIMEOUT 120 RUN_SERIAL TRUE
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")

    add_executable(platform_win_smoke_end ${CMAKE_CURRENT_LIST_DIR}/desktop_end_tests.cpp)
    target_link_libraries(platform_win_smoke_end PRIVATE orvane_options platform_win GTest::gtest GTest::gtest_main
        Threads::Threads)
    target_include_directories(platform_win_smoke_end PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests)
    gtest_discover_tests(platform_win_smoke_end DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${ORVANE_BIN_DIR}
        PROPERTIES LABELS xvfb TIMEOUT 120 RUN_SERIAL TRUE
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-thread-end.supp")
endif()
