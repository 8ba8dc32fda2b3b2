#!/bin/sh
# The sample game started headless by the launcher, then Ctrl+C (SIGINT) and
# SIGTERM: each ends the program within 2 s with 130 / 143, and nothing of
# its process group is left. Run in the game's folder; $1 is the launcher.
launcher="$1"
trace="$launcher.trace.log"
status=0
for pair in INT:130 TERM:143; do
    sig=${pair%%:*}
    want=${pair##*:}
    rm -f "$trace"
    setsid "$launcher" index.gml &
    pid=$!
    # Up once the game's own connection is through (the trace file says so).
    i=0
    until grep -q "Connected tcp://" "$trace" 2>/dev/null; do
        i=$((i + 1))
        if [ $i -gt 600 ] || ! kill -0 $pid 2>/dev/null; then
            echo "stopsignals: the game did not come up"
            kill -KILL -$pid 2>/dev/null
            exit 1
        fi
        sleep 0.1
    done
    kill -$sig $pid
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 20 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    if kill -0 $pid 2>/dev/null; then
        echo "stopsignals: SIG$sig: still running after 2 s"
        kill -KILL -$pid 2>/dev/null
        status=1
    fi
    wait $pid
    got=$?
    if [ "$got" != "$want" ]; then
        echo "stopsignals: SIG$sig: exit status $got, expected $want"
        status=1
    fi
    if kill -0 -$pid 2>/dev/null; then
        echo "stopsignals: SIG$sig: processes of the game are left"
        kill -KILL -$pid 2>/dev/null
        status=1
    fi
    [ $status = 0 ] && echo "stopsignals: SIG$sig: ended with $got"
done
exit $status
