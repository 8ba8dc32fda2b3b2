#!/usr/bin/env bash
# Installs what is missing, builds the optimised build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON
cmake --build build/release --parallel "$(nproc)"

# The launcher starts the runtime on the sample game, in the game's folder.
root=$(pwd)
cd build/release/game
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${ORVANE_WINDOW:-sdl}" != headless ]; then
    # On a desktop: the loopback test game server the title page's "Log in"
    # uses beside the launcher's start page (no command line: default.html
    # beside it, whose Start button starts the game); closing the window
    # ends the game, and the script then stops the server by its process id.
    echo "run.sh: starting the launcher's start page in a window (close the window to quit)"
    exec bash "$root/game/driver/desktop.sh"
fi
# Without a display: the same start headless, with EGL rendering; the start
# page and the game's first page after Start are written as PNGs and the
# program ends by itself (gamerun starts and stops the test game server
# itself).
echo "run.sh: no display; starting the sample game headless (it ends once the game's first page is written)"
ORVANE_WINDOW=headless exec ../bin/gamerun --start-page --frames "$(cd .. && pwd)/frames/run"
