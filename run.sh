#!/usr/bin/env bash
# Installs what is missing, builds the optimised build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON
cmake --build build/release --parallel "$(nproc)"

# Programs started from here ask for the desktop: windows show when a display
# is present (ORVANE_WINDOW=headless keeps them off the screen).
export ORVANE_WINDOW=${ORVANE_WINDOW:-sdl}

# The launcher does not exist yet: run the newest end-to-end demo instead.
demo=build/release/bin/render2d_demo
echo "run.sh: no launcher yet; running the newest end-to-end demo ($demo)"
exec "$demo" "$@"
