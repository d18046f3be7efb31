#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test
# (each window test process on an X server of its own, see
# tests/gui/run-on-own-display.sh), then runs the non-window tests again under
# AddressSanitizer and UBSan. Ends with the skipped tests, each with its
# reason, and the totals; the status is 1 if any test failed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh --test

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
status=0

BUILD_DIR=build-test bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_TESTS=ON
ctest --test-dir build-test --output-on-failure -j2 --output-junit "$reports/build-test.xml" || status=1

BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_SANITIZE=ON -DRUVIX_TESTS=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j2 -L 'unit|e2e' --output-junit "$reports/build-asan.xml" || status=1

python3 scripts/test-summary.py "build-test=$reports/build-test.xml" "build-asan=$reports/build-asan.xml" || status=1
exit "$status"
