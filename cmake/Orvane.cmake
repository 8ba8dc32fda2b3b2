# Build rules shared by every deliverable.

set(ORVANE_WARNINGS -Wall -Wextra)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Sources are UTF-8; the system's single-byte texts are GBK. GB18030 is
    # named because it encodes every GBK character with the same bytes and can
    # also encode the few literals of the standard headers (the "µs" of
    # <chrono>) that GBK cannot.
    set(ORVANE_CHARSET -finput-charset=UTF-8 -fexec-charset=GB18030)
else()
    # clang only emits UTF-8 literals. The clang build exists for fuzzing,
    # where the bytes of the built-in messages do not matter.
    set(ORVANE_CHARSET)
endif()

add_library(orvane_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND NOT ORVANE_SANITIZE)
    # g++ 12 at -O2 reports overlaps and overflows inside libstdc++'s inlined
    # string and vector code that cannot happen ("literal" + std::string&&,
    # vector::insert of a short range). The sanitizer build checks the real thing.
    list(APPEND ORVANE_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
target_compile_options(orvane_options INTERFACE ${ORVANE_WARNINGS} ${ORVANE_CHARSET})

if(ORVANE_SANITIZE)
    target_compile_options(orvane_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(orvane_options INTERFACE -fsanitize=address,undefined)
    # Every test program of the game library holds all its objects, and with
    # both sanitizers a program is mostly checker data: compressed debug
    # sections keep the build small enough for one disk (see orvane_test for
    # the other half).
    target_compile_options(orvane_options INTERFACE -gz=zlib)
    target_link_options(orvane_options INTERFACE LINKER:--compress-debug-sections=zlib)
endif()
if(ORVANE_TSAN)
    if(ORVANE_SANITIZE)
        message(FATAL_ERROR "ORVANE_TSAN and ORVANE_SANITIZE are separate builds")
    endif()
    target_compile_options(orvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(orvane_options INTERFACE -fsanitize=thread)
endif()
if(ORVANE_FUZZ)
    target_compile_options(orvane_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # A finding's report needs only the lines and inlined frames of its
    # stack, not the types and variables of full debug information (a sixth
    # of the build's compile time); the code is the same.
    target_compile_options(orvane_options INTERFACE -gline-tables-only)
    target_link_options(orvane_options INTERFACE -fsanitize=address,undefined)
endif()

# lld links the sanitizer build's programs (hundreds, most of them large) in
# a fraction of GNU ld's time; where it is missing the default linker does.
find_program(ORVANE_LLD ld.lld)
if(ORVANE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# orvane_library(<name> SHARED|STATIC|MODULE SOURCES ... [LIBS ...] [INCLUDE ...])
# A deliverable or platform library. Symbols are hidden unless the library's
# export macro marks them.
function(orvane_library name kind)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS;INCLUDE" ${ARGN})
    add_library(${name} ${kind} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE orvane_options ${A_LIBS} PUBLIC ${A_PUBLIC_LIBS})
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${A_INCLUDE})
endfunction()

# orvane_plugin(<name> SOURCES ...): a plug-in, built as <name>.lpl.
function(orvane_plugin name)
    orvane_library(${name} MODULE ${ARGN})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".lpl")
endfunction()

# Test sources compile against one precompiled <gtest/gtest.h>: parsing it
# takes about 3 s of a test source's compile, loading it under 1 s. A host
# program built with the test programs' flags makes it, and every test
# program takes it from there. A source whose flags differ from the host's
# (GCC would ignore the header) is reported by -Winvalid-pch. SDL's flags define _REENTRANT, which would void the header
# for its tests: every test program defines it (glibc ignores it, as g++
# defines _GNU_SOURCE). With ccache, a compile that takes a precompiled
# header is cached only with these sloppiness settings; they are set for the
# test programs alone.
option(ORVANE_TEST_PCH "Compile the test programs against a precompiled gtest header" ON)
if(ORVANE_TEST_PCH AND NOT ORVANE_FUZZ AND NOT TARGET orvane_test_pch)
    add_executable(orvane_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
    target_link_libraries(orvane_test_pch PRIVATE orvane_options GTest::gtest GTest::gmock GTest::gtest_main
        Threads::Threads)
    target_precompile_headers(orvane_test_pch PRIVATE <gtest/gtest.h>)
    target_compile_definitions(orvane_test_pch PRIVATE _REENTRANT)
    if(CCACHE_PROGRAM)
        set_target_properties(orvane_test_pch PROPERTIES CXX_COMPILER_LAUNCHER
            "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
    endif()
endif()
function(orvane_use_test_pch name)
    if(NOT TARGET orvane_test_pch)
        return()
    endif()
    target_precompile_headers(${name} REUSE_FROM orvane_test_pch)
    target_compile_definitions(${name} PRIVATE _REENTRANT)
    get_target_property(launcher orvane_test_pch CXX_COMPILER_LAUNCHER)
    if(launcher)
        set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
    endif()
endfunction()

# orvane_test(<name> SOURCES ... [LIBS ...]): a GoogleTest program registered
# with CTest, one CTest entry per test case. Not built in the fuzz build.
# Tests draw on the recording null device unless they choose another: a
# program left to choose gets the OpenGL device.
#
# The ThreadSanitizer build makes only the test programs of the libraries that
# run threads (ORVANE_THREADED_TESTS; a new threaded library adds its own),
# labelled tsan, all built by the target orvane_tsan_tests.
set(ORVANE_THREADED_TESTS
    OrvaneCore_tests       # the core allocator
    xkeel_tests xlumo_tests
    lumo2_tests            # the runtime
    lumo2_item_tests       # the runtime's items, windows and network on its main loop
    tabledb_tests rowstore_tests docstore_tests
    OrvaneSound_tests platform_dsound_tests
    gatehouse_tests
    xprobe_tests           # the trace sink's lines from many threads under the stream's lock
    tikoclml_tests         # chat
    lumo2ctrl_tests        # the UI controls
    k3dcore_tests          # the 3D engine's resource-restore worker and texture loader
    lumo3d_tests           # the 3D plug-in's resource files, read from the engine's loader threads
    MotionKit2_tests       # the Physics object's scene queries from a worker while the world steps
    NpcMind_worker_tests   # the NPC AI's direction and path worker
    testserver_tests)      # the loopback test game server's thread
if(ORVANE_TSAN AND NOT TARGET orvane_tsan_tests)
    add_custom_target(orvane_tsan_tests)
endif()
function(orvane_test name)
    if(ORVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(A "" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;INCLUDE" ${ARGN})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 300)
    endif()
    # Unit tests read the whole trace on standard error, as ORVANE_TRACE asks.
    set(properties TIMEOUT ${A_TIMEOUT} ENVIRONMENT ORVANE_D3D9=null ENVIRONMENT_MODIFICATION ORVANE_TRACE=set:1)
    # Tests that write shared files (beside the program, say) take a lock of
    # that name, so CTest runs them one at a time.
    if(A_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK ${A_RESOURCE_LOCK})
    endif()
    if(ORVANE_TSAN)
        if(NOT name IN_LIST ORVANE_THREADED_TESTS)
            return()
        endif()
        list(APPEND properties LABELS tsan)
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE orvane_options ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
        Threads::Threads)
    # A test may link a plug-in only for the classes its load registers and
    # call none of its symbols. The compiler's default --as-needed would drop
    # such a library (the sanitizer build links without it, the optimised
    # build with it), so every named library stays loaded.
    target_link_options(${name} PRIVATE LINKER:--no-as-needed)
    if(ORVANE_SANITIZE)
        # The checkers' data is full of pointers; a position-dependent program
        # has them fixed at link time instead of carrying a run-time relocation
        # for each (about a third of a sanitized test program).
        target_link_options(${name} PRIVATE -no-pie)
    endif()
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
    orvane_use_test_pch(${name})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${ORVANE_BIN_DIR}
        PROPERTIES ${properties})
    if(ORVANE_TSAN)
        add_dependencies(orvane_tsan_tests ${name})
    endif()
endfunction()

# orvane_test_costs(<program> <test> <seconds> ...): the run time of a test
# case that takes long (the longest of the test and ThreadSanitizer builds),
# so that CTest starts it among the first. CTest orders by the times it
# measured itself once it has them; on a clean tree it has only these, and a
# long test started last would run alone at the end. After the program's
# orvane_test, in the same directory: its cases are known only when CTest
# lists them, and these are set once they are. CTest ignores a name that
# matches no case, so the test costs.<program> fails on each such name (a
# case renamed or removed).
function(orvane_test_costs program)
    if(NOT TARGET ${program} OR NOT ARGN)
        return()
    endif()
    set(content "")
    set(names "")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs test seconds)
        string(APPEND content "set_tests_properties([=[${test}]=] PROPERTIES COST ${seconds})\n")
        string(APPEND names " [=[${test}]=]")
    endwhile()
    string(APPEND content "if(DEFINED ${program}_TESTS)
  set(orvane_costs_unknown \"\")
  foreach(test IN ITEMS${names})
    list(FIND ${program}_TESTS \"\${test}\" orvane_costs_index)
    if(orvane_costs_index EQUAL -1)
      list(APPEND orvane_costs_unknown \"\${test}\")
    endif()
  endforeach()
  add_test([=[costs.${program}]=] sh -c [=[for n; do echo \"$n: no test of that name to start first\"; done; test $# -eq 0]=]
    sh \${orvane_costs_unknown})
endif()
")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${program}_costs.cmake)
    file(WRITE ${file} "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# orvane_fuzz(<name> SOURCES ... [LIBS ...] CORPUS <dir> [SECONDS n]
#             [MAX_LEN bytes]): a libFuzzer target, built only in the fuzz
# build. CTest runs it for a bounded time on a copy of the seed corpus kept in
# the repository; any finding fails. MAX_LEN raises libFuzzer's input size
# (by default the largest seed, at least 4096 bytes).
set(ORVANE_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under CTest")
if(ORVANE_FUZZ AND NOT TARGET orvane_fuzzers)
    add_custom_target(orvane_fuzzers)
endif()
function(orvane_fuzz name)
    if(NOT ORVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(A "" "CORPUS;SECONDS;MAX_LEN" "SOURCES;LIBS;INCLUDE" ${ARGN})
    if(NOT A_SECONDS)
        set(A_SECONDS ${ORVANE_FUZZ_SECONDS})
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE orvane_options ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
    add_dependencies(orvane_fuzzers ${name})
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    # What tools/fuzz-campaign.sh needs to run the target for longer.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}.cmake
        CONTENT "set(FUZZER \"$<TARGET_FILE:${name}>\")\nset(SEEDS \"${A_CORPUS}\")\nset(MAX_LEN \"${A_MAX_LEN}\")\n")
    add_test(NAME fuzz.${name}
        COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DSEEDS=${A_CORPUS} -DWORK=${work}
                -DSECONDS=${A_SECONDS} -DMAX_LEN=${A_MAX_LEN} -P ${CMAKE_SOURCE_DIR}/cmake/RunFuzzer.cmake)
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# orvane_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
function(orvane_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDE" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE orvane_options ${A_LIBS} benchmark::benchmark Threads::Threads)
    # As for tests: a plug-in linked for its registered classes stays loaded.
    target_link_options(${name} PRIVATE LINKER:--no-as-needed)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
endfunction()
