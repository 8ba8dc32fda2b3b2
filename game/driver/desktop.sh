#!/usr/bin/env bash
# The sample game on a desktop, as ./run.sh starts it: the loopback test
# game server beside the game, then the game in a window; once the game has
# ended (its window closed, Ctrl+C or SIGTERM), the server is stopped by its
# process id. Run in the game's folder (build/<type>/game), the programs in
# ../bin. Without arguments the game is the launcher, which shows its start
# page; arguments name another program and its options (the desktop test
# runs gamerun, which closes its window itself). Ends with the game's status.
set -uo pipefail

bin=../bin
if [ ! -x "$bin/testgameserver" ] || [ ! -f index.gml ]; then
    echo "desktop: run in the game's folder (build/<type>/game), beside ../bin/testgameserver" >&2
    exit 1
fi

# The server makes the player's account on its first start (the password
# only in ../bin/player.ini, readable by the player alone), brings the
# sample role into the world after the login, walks another player round
# a circle in its room and places the guard NPC there; it is the sample's
# chat server too, where the other player greets the player.
# What the player says there goes to its chat log beside the programs,
# written anew each start.
out=../testgameserver.out
rm -f "$bin/testgameserver-chat.txt"
"$bin/testgameserver" --accounts "$bin/testgameserver-accounts.txt" --add-account player \
    --settings "$bin/player.ini" --room hall --p2p-port 0 \
    --role samplerole.txt --other otherrole.txt --chat-port 0 --chat-log "$bin/testgameserver-chat.txt" \
    --npc guardrole.txt \
    >"$out" 2>&1 &
server=$!
stop() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Listening once it names its port: at most ten seconds.
for _ in $(seq 100); do
    grep -q '^port ' "$out" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^port ' "$out"; then
    echo "desktop: the test game server did not start:" >&2
    cat "$out" >&2
    exit 1
fi
echo "desktop: the test game server runs as process $server"

if [ $# -eq 0 ]; then
    set -- "$bin/gatehouse"
fi
ORVANE_WINDOW=sdl ORVANE_D3D9=opengl "$@"
status=$?
echo "desktop: the game ended with $status; stopping the test game server (process $server)"
exit $status
