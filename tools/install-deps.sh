#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Idempotent; as root it runs apt-get, otherwise it prints what to install.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache
    libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev
    libre2-dev
    clang libclang-rt-14-dev lld
    libglm-dev libpugixml-dev
    libassimp-dev
    liblua5.4-dev
    libogg-dev libvorbis-dev libsdl2-dev
    libcurl4-openssl-dev
    libbullet-dev libimath-dev
    librecast-dev libmeshoptimizer-dev
    libopenvdb-dev
    liblitehtml-dev
    libminizip-dev
    libsqlite3-dev
    libssl-dev
    mdbtools mdbtools-dev
    unixodbc-dev odbcinst libsqliteodbc
    libenet-dev
    libjpeg62-turbo-dev
    libgif-dev
    libegl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0 libpng-dev xvfb
    libxtst-dev
    libxext-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-zenhei
    xdg-utils
    libboost-context-dev
    libcsv-dev
    libmuparser-dev
    libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev libwayland-dev libxkbcommon-dev
    libfmt-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
