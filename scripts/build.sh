#!/usr/bin/env bash
# Configures and builds Ruvix in build/ (or the folder given as $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Paths below the checkout are hashed relative to it, so checkouts share the cache.
export CCACHE_BASEDIR="$PWD"
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >&2
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" >&2
