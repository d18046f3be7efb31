#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test
# once: the unit and end-to-end tests on a copy of the code below the windows
# and of the command line built with AddressSanitizer and UBSan, the window
# tests (each test process on an X server of its own, see
# tests/gui/run-on-own-display.sh) and the install test on the plain program.
# Ends with the time of each phase, the skipped tests with their reasons, and
# the totals; the status is 1 if any test failed.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

phases=()
started=$SECONDS
phase_done() {
  phases+=("$1 $((SECONDS - started)) s")
  started=$SECONDS
}
status=0

bash scripts/setup.sh --test
phase_done "packages"

# Line tables are all the debug information a failing test's backtrace needs;
# full debug information costs a quarter of the build.
BUILD_DIR=build-test bash scripts/build.sh -DRUVIX_WERROR=ON -DRUVIX_TESTS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
phase_done "build"

# Three tests at a time keep two cores busy: much of a test's time is spent
# waiting for the tools, an X server or a window.
ctest --test-dir build-test --output-on-failure -j"${RUVIX_TEST_JOBS:-3}" --output-junit "$work/build-test.xml" || status=1
phase_done "tests"

echo
echo "Time per phase: $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g')"
python3 scripts/test-summary.py "build-test=$work/build-test.xml" || status=1
exit "$status"
