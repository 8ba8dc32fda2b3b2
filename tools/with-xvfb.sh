#!/usr/bin/env bash
# with-xvfb.sh COMMAND...: runs COMMAND on a virtual X display of its own.
# Xvfb takes a free display number itself (-displayfd), so two runs at once
# never share one. Waits (bounded) until the server answers, runs the command
# with DISPLAY set, stops Xvfb by its process id and exits with the command's
# status.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
fi

numberfile=$(mktemp)
log=$(mktemp)
xvfb=""
stop() {
    if [ -n "$xvfb" ] && kill -0 "$xvfb" 2>/dev/null; then
        kill "$xvfb" 2>/dev/null
        # Bounded: two seconds, then it is ended hard.
        for _ in $(seq 20); do
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$xvfb" 2>/dev/null
    fi
    [ -n "$xvfb" ] && wait "$xvfb" 2>/dev/null
    rm -f "$numberfile" "$log"
}
trap stop EXIT
trap 'exit 130' INT TERM

# XTEST lets tests make keyboard and mouse input.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension XTEST 3>"$numberfile" >"$log" 2>&1 &
xvfb=$!

# The number is written once the server listens; a client connecting proves
# it answers. At most ten seconds.
display=""
for _ in $(seq 100); do
    kill -0 "$xvfb" 2>/dev/null || break
    if [ -s "$numberfile" ]; then
        n=$(head -n 1 "$numberfile")
        if ! command -v xdpyinfo >/dev/null || DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
            display=$n
            break
        fi
    fi
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    cat "$log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
exit $?
