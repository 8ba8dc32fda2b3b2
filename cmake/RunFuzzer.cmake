# Runs one libFuzzer target for a bounded time on a scratch copy of its seeds.
# FUZZER, SEEDS and MAX_LEN come as definitions or from the target's SETTINGS
# file (what tools/fuzz-campaign.sh passes); SECONDS and WORK as definitions.
if(DEFINED SETTINGS)
    include(${SETTINGS})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(EXISTS ${SEEDS})
    file(GLOB seeds ${SEEDS}/*)
    if(seeds)
        file(COPY ${seeds} DESTINATION ${WORK})
    endif()
endif()
# The leak checker's stop-the-world step can fault on the dynamic-TLS records
# it gathers by intercepting __tls_get_addr (seen with this toolchain's glibc);
# the libraries loaded at start keep their TLS in the static block, which the
# checker still scans, so leaks reached from there are still found.
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
    set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:intercept_tls_get_addr=0")
else()
    set(ENV{ASAN_OPTIONS} "intercept_tls_get_addr=0")
endif()
# Leaks of system libraries the harnesses reach through the window layer.
if(DEFINED ENV{LSAN_OPTIONS} AND NOT "$ENV{LSAN_OPTIONS}" STREQUAL "")
    set(ENV{LSAN_OPTIONS} "$ENV{LSAN_OPTIONS}:suppressions=${CMAKE_CURRENT_LIST_DIR}/fuzz-lsan.supp")
else()
    set(ENV{LSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/fuzz-lsan.supp")
endif()
set(options)
if(MAX_LEN)
    list(APPEND options -max_len=${MAX_LEN})
endif()
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 ${options}
            -artifact_prefix=${WORK}/../ -print_final_stats=1 ${WORK}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fuzzer ${FUZZER} found a fault (exit ${rc}); the input lies beside ${WORK}")
endif()
