#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs every
# test (those labelled xvfb on a virtual X display), builds the tests of the
# libraries that run threads with ThreadSanitizer and runs them, then builds
# the fuzz targets with clang and runs each for a short time (a long run:
# tools/fuzz-campaign.sh).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The benchmarks are built here too, so that one that stops building fails
# the run; they are timed in the Release build of ./run.sh.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BENCH=ON
cmake --build build/test --parallel "$jobs"
ctest --test-dir build/test --parallel "$jobs" --output-on-failure --no-tests=error -LE xvfb
# Tests of SDL2 windows (labelled xvfb) run on a virtual X display of their
# own, below.

# The threaded libraries' tests again under ThreadSanitizer, in a build of
# their own that makes only those test programs; any report fails the test.
# That build runs while the xvfb tests, one at a time, leave the other cores
# idle: at the lowest priority, in a session of its own (stopped whole if
# this script ends first), its output kept and printed after theirs.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_TSAN=ON
setsid --wait nice -n 19 cmake --build build/tsan --parallel "$jobs" --target orvane_tsan_tests \
    > build/tsan/build.log 2>&1 &
tsan_build=$!
trap 'kill -- -"$tsan_build" 2>/dev/null || true' EXIT
xvfb_status=0
tools/with-xvfb.sh ctest --test-dir build/test --parallel "$jobs" --output-on-failure --no-tests=error -L xvfb \
    || xvfb_status=$?
tsan_build_status=0
wait "$tsan_build" || tsan_build_status=$?
trap - EXIT
cat build/tsan/build.log
[ "$xvfb_status" -eq 0 ] || exit "$xvfb_status"
[ "$tsan_build_status" -eq 0 ] || exit "$tsan_build_status"
TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1} \
    ctest --test-dir build/tsan --parallel "$jobs" --output-on-failure --no-tests=error -L tsan

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz --parallel "$jobs" --target orvane_fuzzers
ctest --test-dir build/fuzz --parallel "$jobs" --output-on-failure -L fuzz
