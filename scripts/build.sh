#!/usr/bin/env bash
# Configures and builds Ruvix in build/ (or the folder given as $BUILD_DIR):
# every target, or only those named in $BUILD_TARGETS (and what they need).
# $BUILD_NICE lowers the compiler's priority (a niceness, 0 to 19).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Paths below the checkout are hashed relative to it, so checkouts share the cache.
export CCACHE_BASEDIR="$PWD"
# Files built with a precompiled header are cached only with these relaxations.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  # Ninja starts a library's files while the libraries they need still link,
  # which keeps both cores busy; make is the fallback.
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >&2
fi
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
nice -n "${BUILD_NICE:-0}" cmake --build "$BUILD_DIR" -j"$(nproc)" "${targets[@]}" >&2
