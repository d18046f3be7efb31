#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test
# (the window tests under Xvfb), then runs the non-window tests again under
# AddressSanitizer and UBSan.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh --test

BUILD_DIR=build-test bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_TESTS=ON
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-test --output-on-failure -j2

BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_SANITIZE=ON -DRUVIX_TESTS=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j2 -L 'unit|e2e'
