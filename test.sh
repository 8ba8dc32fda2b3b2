#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs every
# test, then builds the fuzz targets with clang and runs each for a short time.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs a command with DISPLAY set to an Xvfb of its own, started on a free
# display number (Xvfb picks it) and stopped afterwards. Tests labelled
# "display" (SDL2 windows) run under it; every other test needs no display.
with_xvfb() {
    local numberfile xvfb display rc=0
    numberfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numberfile" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$numberfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    display=$(head -n 1 "$numberfile")
    rm -f "$numberfile"
    if [ -z "$display" ]; then
        echo "Xvfb did not start" >&2
        kill "$xvfb" 2>/dev/null || true
        return 1
    fi
    DISPLAY=":$display" "$@" || rc=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    return $rc
}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON
cmake --build build/test --parallel "$jobs"
ctest --test-dir build/test --parallel "$jobs" --output-on-failure --no-tests=error -LE display
with_xvfb ctest --test-dir build/test --parallel "$jobs" --output-on-failure --no-tests=ignore -L display

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz --parallel "$jobs" --target orvane_fuzzers
ctest --test-dir build/fuzz --parallel "$jobs" --output-on-failure -L fuzz
