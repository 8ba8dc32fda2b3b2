#!/usr/bin/env bash
# fuzz-campaign.sh [-t SECONDS] [-j JOBS] [--no-build] [TARGET...]
#
# A long fuzz run in one command: builds the libFuzzer targets (the clang
# build in build/fuzz) and runs each named target, or every target when none
# is named, for SECONDS (default 600) on a copy of its seed corpus, JOBS
# targets at a time (default: half the processors). Each run has the limits
# of ./test.sh's short run (2 GiB of memory, 10 s an input). Logs and the
# inputs of any finding go to build/fuzz/campaign; the summary lists each
# target's runs, peak memory and outcome. Exits non-zero when any target
# found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [-t SECONDS] [-j JOBS] [--no-build] [TARGET...]" >&2
    exit 2
}

seconds=600
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
build=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        -t) [ $# -ge 2 ] || usage; seconds=$2; shift 2 ;;
        -j) [ $# -ge 2 ] || usage; jobs=$2; shift 2 ;;
        --no-build) build=0; shift ;;
        -h|--help) usage ;;
        -*) usage ;;
        *) targets+=("$1"); shift ;;
    esac
done
case "$seconds$jobs" in
    *[!0-9]*) usage ;;
esac

if [ "$build" = 1 ]; then
    tools/install-deps.sh
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    if [ ${#targets[@]} -eq 0 ]; then
        cmake --build build/fuzz --parallel "$(nproc)" --target orvane_fuzzers
    else
        cmake --build build/fuzz --parallel "$(nproc)" --target "${targets[@]}"
    fi
fi

# Every target the build registers, by its CTest name fuzz.<target>.
known=$(ctest --test-dir build/fuzz -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: fuzz\.//p')
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets <<<"$known"
fi
for t in "${targets[@]}"; do
    if ! grep -qx "$t" <<<"$known" || [ ! -f "build/fuzz/fuzz-targets/$t.cmake" ]; then
        echo "fuzz-campaign: no fuzz target named '$t'" >&2
        exit 2
    fi
done

out=build/fuzz/campaign
mkdir -p "$out"
echo "fuzz-campaign: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time; logs in $out"

run_one() {
    local t=$1
    local log="$out/$t.log"
    if cmake -DSETTINGS="build/fuzz/fuzz-targets/$t.cmake" -DSECONDS="$seconds" \
        -DWORK="$out/corpus/$t" -P cmake/RunFuzzer.cmake >"$log" 2>&1; then
        echo "$t ok" >"$out/$t.result"
    else
        echo "$t FAULT" >"$out/$t.result"
    fi
}
export -f run_one
export out seconds
rm -f "$out"/*.result
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0
printf '%-32s %12s %10s  %s\n' target runs "peak MiB" outcome
for t in "${targets[@]}"; do
    log="$out/$t.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    outcome=$(cut -d' ' -f2 "$out/$t.result" 2>/dev/null || echo FAULT)
    [ "$outcome" = ok ] || failed=1
    printf '%-32s %12s %10s  %s\n' "$t" "${runs:--}" "${rss:--}" "$outcome"
done
if [ "$failed" = 1 ]; then
    echo "fuzz-campaign: a target found a fault; its input and log are in $out" >&2
    exit 1
fi
