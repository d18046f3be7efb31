#!/usr/bin/env bash
# Configures and builds Ruvix in build/ (or the folder given as $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Paths below the checkout are hashed relative to it, so checkouts share the cache.
export CCACHE_BASEDIR="$PWD"
# Files built with a precompiled header are cached only with these relaxations.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >&2
fi
cmake --build "$BUILD_DIR" -j"$(nproc)" >&2
