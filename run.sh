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
    echo "run.sh: starting the sample game in a window (close the window to quit)"
    ORVANE_WINDOW=sdl ORVANE_D3D9=opengl exec ../bin/gatehouse index.gml
fi
# Without a display: the same start headless, with EGL rendering; the first
# page is written as a PNG and the program ends by itself.
echo "run.sh: no display; starting the sample game headless (it ends once the first page is written)"
ORVANE_WINDOW=headless exec ../bin/gamerun --frames "$(cd .. && pwd)/frames/run"
