#!/bin/sh
# The desktop part of ./run.sh (desktop.sh) on a (virtual) X display, with
# gamerun as the game: it enters the world page, checks the scene in its
# window and then closes the window as its user would. The script ends with
# the game's status 0, the window closed, and no process of the run is left:
# neither the game nor testgameserver. Run in the game's folder; $1 is
# desktop.sh, $2 gamerun, $3 the frames' folder.
script="$1"
gamerun="$2"
frames="$3"
log=../desktop_test.out
if [ -z "${DISPLAY:-}" ]; then
    echo "desktoptest: needs an X display (tools/with-xvfb.sh gives one)"
    exit 1
fi
fail() {
    echo "desktoptest: $1"
    echo "--- the run's output:"
    cat "$log"
    exit 1
}

# A session of its own: whatever the run starts stays in it, so what is left
# afterwards can be told from the rest of the machine.
setsid bash "$script" "$gamerun" --world --close-window --running-server --frames "$frames" >"$log" 2>&1 &
sid=$!
i=0
while kill -0 $sid 2>/dev/null && [ $i -lt 1500 ]; do
    sleep 0.1
    i=$((i + 1))
done
if kill -0 $sid 2>/dev/null; then
    kill -KILL -$sid 2>/dev/null
    fail "the run did not end within 150 s"
fi
wait $sid
status=$?

[ "$status" = 0 ] || fail "the run ended with $status, expected 0"
grep -q "window back-end sdl" "$log" || fail "the game did not run on the desktop back-end"
grep -q "gamerun: all checks passed" "$log" || fail "the world's checks did not pass"
grep -q "the window closed, and the game ended with 0" "$log" || fail "the game did not end by its window's closing"
server=$(sed -n 's/^desktop: the test game server runs as process \([0-9]*\)$/\1/p' "$log")
[ -n "$server" ] || fail "the script did not name the server's process"

# Nothing of the run is left: the server by its process id, and no process
# of the run's session at all (the game, the server or anything they
# started).
if ps -p "$server" -o pid= >/dev/null; then
    ps -p "$server" -o pid=,args=
    kill -KILL "$server" 2>/dev/null
    fail "testgameserver (process $server) is still running"
fi
left=$(ps -eo sid=,pid=,args= | awk -v s=$sid '$1 == s')
if [ -n "$left" ]; then
    echo "$left"
    kill -KILL -$sid 2>/dev/null
    fail "processes of the run are left"
fi
echo "desktoptest: the window closed, the game and testgameserver (process $server) ended, nothing is left"
exit 0
