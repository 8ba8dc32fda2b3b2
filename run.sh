#!/usr/bin/env bash
# Installs what is missing, builds the optimised build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON
cmake --build build/release --parallel "$(nproc)"

# The launcher starts the runtime on the sample game, in the game's folder.
cd build/release/game
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${ORVANE_WINDOW:-sdl}" != headless ]; then
    # The loopback test game server the title page's "Log in" uses: it makes
    # the player's account on its first start (the password only in
    # ../bin/player.ini, readable by the player alone) and is stopped by its
    # process id when the game ends.
    # The sample role enters the world after the login, and another player
    # walks a circle in its room and greets the player in the chat, which
    # the server serves too.
    ../bin/testgameserver --accounts ../bin/testgameserver-accounts.txt --add-account player \
        --settings ../bin/player.ini --room hall --p2p-port 0 \
        --role samplerole.txt --other otherrole.txt --chat-port 0 > ../testgameserver.out 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
    for _ in $(seq 50); do grep -q '^port ' ../testgameserver.out && break; sleep 0.1; done
    # No command line: the launcher shows its start page (default.html
    # beside it), whose Start button starts the game.
    echo "run.sh: starting the launcher's start page in a window (close the window to quit)"
    ORVANE_WINDOW=sdl ORVANE_D3D9=opengl ../bin/gatehouse
    exit $?
fi
# Without a display: the same start headless, with EGL rendering; the start
# page and the game's first page after Start are written as PNGs and the
# program ends by itself (gamerun starts and stops the test game server
# itself).
echo "run.sh: no display; starting the sample game headless (it ends once the game's first page is written)"
ORVANE_WINDOW=headless exec ../bin/gamerun --start-page --frames "$(cd .. && pwd)/frames/run"
