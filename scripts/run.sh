#!/usr/bin/env bash
# Installs what is missing, builds, and runs Ruvix with the given arguments.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD_DIR="$ROOT/build" bash "$ROOT/scripts/build.sh" -DRUVIX_TESTS=OFF
exec "$ROOT/build/bin/ruvix" "$@"
