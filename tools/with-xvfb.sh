#!/usr/bin/env bash
# with-xvfb.sh COMMAND...: runs COMMAND on a virtual X display of its own.
# Finds a free display number, starts Xvfb there, waits (bounded) until it
# answers, runs the command with DISPLAY set, stops Xvfb by its process id and
# exits with the command's status.
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
fi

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
    xvfb=""
}
trap 'stop; rm -f "$log"' EXIT
trap 'exit 130' INT TERM

# Ready when its socket exists and a client can connect (at most ten seconds).
wait_ready() {
    for _ in $(seq 100); do
        kill -0 "$xvfb" 2>/dev/null || return 1
        if [ -S "/tmp/.X11-unix/X$1" ]; then
            if ! command -v xdpyinfo >/dev/null || DISPLAY=":$1" xdpyinfo >/dev/null 2>&1; then
                return 0
            fi
        fi
        sleep 0.1
    done
    return 1
}

# A display number is free when neither its lock file nor its socket exists;
# another program may take it at the same moment, so a failed start moves on.
display=""
for n in $(seq 90 189); do
    if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then
        continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset +extension XTEST >"$log" 2>&1 &
    xvfb=$!
    if wait_ready "$n"; then
        display=$n
        break
    fi
    stop
done
if [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not start on any display between :90 and :189" >&2
    cat "$log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
status=$?
exit $status
