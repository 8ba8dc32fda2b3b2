# Chat lines to page markup (faces, item links, escaped plain text) against
# RE2 replacing the same codes and links on the same lines in each iteration.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KSC_CHAT_RE2 REQUIRED IMPORTED_TARGET re2)
orvane_bench(ksc_chat_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ksc_chat/ksc_chat_bench.cpp
        ${CMAKE_SOURCE_DIR}/client/src/interface/chat/chatline.cpp ${CMAKE_SOURCE_DIR}/client/src/util/kscutil.cpp
    LIBS OrvaneCore orvane_codepage xclass PkgConfig::KSC_CHAT_RE2
    INCLUDE ${CMAKE_SOURCE_DIR}/client/src ${CMAKE_SOURCE_DIR}/client/src/util)
# XString's pool comes from the base-services library beside the program.
add_dependencies(ksc_chat_bench xkeel)
